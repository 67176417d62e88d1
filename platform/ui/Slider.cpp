#include "Slider.h"

#include "Images.h"

#include "platform/device/DeviceProfile.h"

#include <algorithm>
#include <cmath>

namespace tavrel {

Slider::Slider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    QSlider::setRange(0, kSteps);
    connect(this, &QSlider::valueChanged, this, [this](int steps) {
        if (settingByCode_)
            return;
        value_ = fromSteps(steps);
        emit valueChangedByUser(value_);
    });
}

int Slider::toSteps(double value) const {
    if (max_ <= min_)
        return 0;
    return static_cast<int>(std::lround((value - min_) / (max_ - min_) * kSteps));
}

double Slider::fromSteps(int steps) const {
    return min_ + (max_ - min_) * steps / kSteps;
}

double Slider::value() const {
    return value_;
}

void Slider::setValue(double value) {
    // Clamped to the range, as a slider shows it.
    value_ = std::clamp(value, min_, std::max(min_, max_));
    settingByCode_ = true;
    QSlider::setValue(toSteps(value_));
    settingByCode_ = false;
}

void Slider::setMinimumValue(double value) {
    min_ = value;
    setValue(value_);
}

void Slider::setMaximumValue(double value) {
    max_ = value;
    setValue(value_);
}

void Slider::moveByUser(double value) {
    const double clamped = std::clamp(value, min_, std::max(min_, max_));
    settingByCode_ = true;
    QSlider::setValue(toSteps(clamped));
    settingByCode_ = false;
    value_ = clamped;
    emit valueChangedByUser(value_);
}

void Slider::setMinimumTrackImage(const QString& name) {
    minTrack_ = name;
    applyStyle();
}

void Slider::setMaximumTrackImage(const QString& name) {
    maxTrack_ = name;
    applyStyle();
}

void Slider::setThumbImage(const QString& name) {
    thumb_ = name;
    applyStyle();
}

void Slider::applyStyle() {
    auto image = [](const QString& name) {
        const QString path = Images::pathFor(name);
        return path.isEmpty() ? QString("none") : QString("url(%1)").arg(path);
    };
    // Phone sizes, scaled with the device's controls (a tablet's thumb is larger).
    const DeviceProfile& device = DeviceProfile::current();
    const int track = device.scaled(6);
    const int thumb = device.scaled(20);
    const int overhang = (thumb - track) / 2;
    QString sheet =
        QString("QSlider::groove:horizontal { height: %1px; background: transparent; }").arg(track);
    // Without a track picture the track is drawn plain, so the thumb never floats on nothing.
    auto page = [&](const QString& picture, const char* colour) {
        return picture.isEmpty()
                   ? QString("background: %1; border-radius: %2px; height: %3px;")
                         .arg(colour)
                         .arg(track / 2)
                         .arg(track)
                   : QString("border-image: %1; height: %2px;").arg(image(picture)).arg(track);
    };
    sheet += " QSlider::sub-page:horizontal { " + page(minTrack_, "#3b6fd6") + " }";
    sheet +=
        " QSlider::add-page:horizontal { " + page(maxTrack_, "rgba(160, 164, 172, 0.45)") + " }";
    if (!thumb_.isEmpty())
        sheet += QString(" QSlider::handle:horizontal { image: %1; width: %2px; height: %2px;"
                         " margin: -%3px 0; }")
                     .arg(image(thumb_))
                     .arg(thumb)
                     .arg(overhang);
    setStyleSheet(sheet);
}

} // namespace tavrel
