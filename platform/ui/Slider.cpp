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
    sheet += QString(" QSlider::sub-page:horizontal { border-image: %1; height: %2px; }")
                 .arg(minTrack_.isEmpty() ? "none" : image(minTrack_))
                 .arg(track);
    sheet += QString(" QSlider::add-page:horizontal { border-image: %1; height: %2px; }")
                 .arg(maxTrack_.isEmpty() ? "none" : image(maxTrack_))
                 .arg(track);
    if (!thumb_.isEmpty())
        sheet += QString(" QSlider::handle:horizontal { image: %1; width: %2px; height: %2px;"
                         " margin: -%3px 0; }")
                     .arg(image(thumb_))
                     .arg(thumb)
                     .arg(overhang);
    setStyleSheet(sheet);
}

} // namespace tavrel
