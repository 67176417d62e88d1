/*
 * Keeps a real value in value_ and maps it onto a QSlider of kSteps integer positions, so Qt's
 * keys, mouse and drawing work in steps while callers see real numbers. valueChangedByUser is
 * emitted by the valueChanged handler, which stays silent while settingByCode_ is set, and by
 * moveByUser. setValue and the range setters move the QSlider under settingByCode_, so they stay
 * silent. keyAction_ carries a key's action from actionTriggered to the valueChanged that follows,
 * so that key steps add exact real amounts. applyStyle sizes the groove, pages and handle through
 * a style sheet, and paintEvent draws the named images over those rectangles.
 */
#include "Slider.h"

#include "AccessibleFactory.h"
#include "Images.h"

#include "platform/device/DeviceProfile.h"

#include <QAccessible>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

// Rounds to whole seconds and shows a negative value as 0; hours appear only from 3600 up: 65
// gives "1:05" and 3725 gives "1:02:05".
QString clockText(double seconds) {
    const long total = std::lround(std::max(0.0, seconds));
    return total >= 3600
               ? QString::asprintf("%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60)
               : QString::asprintf("%ld:%02ld", total / 60, total % 60);
}

} // namespace

Slider::Slider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    AccessibleFactory::install();
    // The QSlider's own range is always 0 to kSteps; the real range lives in min_ and max_.
    QSlider::setRange(0, kSteps);
    applySteps();
    // A key moves by exactly its step, not by the step rounded to the track's resolution.
    connect(this, &QAbstractSlider::actionTriggered, this,
            [this](int action) { keyAction_ = action; });
    connect(this, &QSlider::valueChanged, this, [this](int steps) {
        const int action = keyAction_;
        // Cleared on every change, so a later drag or click is never taken for a key step.
        keyAction_ = SliderNoAction;
        if (settingByCode_)
            return;
        switch (action) {
        case SliderSingleStepAdd:
        case SliderSingleStepSub:
        case SliderPageStepAdd:
        case SliderPageStepSub: {
            const bool single = action == SliderSingleStepAdd || action == SliderSingleStepSub;
            const bool up = action == SliderSingleStepAdd || action == SliderPageStepAdd;
            const double step = single ? singleStepValue() : pageStepValue();
            // Adds the exact real step: over 0 to 3 with a single step of 1, the key moves 33333
            // positions, and fromSteps would give 0.99999, but value_ becomes exactly 1. The upper
            // bound max(min_, max_) keeps clamp's bounds in order when the range is inverted.
            value_ = std::clamp(value_ + (up ? step : -step), min_, std::max(min_, max_));
            break;
        }
        default:
            // The last position maps to max_ itself, so the end of a drag reads as the maximum
            // without the rounding of min_ + (max_ - min_).
            value_ = steps == maximum() ? max_ : fromSteps(steps);
            break;
        }
        emit valueChangedByUser(value_);
    });
}

// An empty or inverted range maps every value to position 0. Over 0 to 200, the value 50 gives
// lround(0.25 * 100000) = 25000.
int Slider::toSteps(double value) const {
    if (max_ <= min_)
        return 0;
    return static_cast<int>(std::lround((value - min_) / (max_ - min_) * kSteps));
}

double Slider::fromSteps(int steps) const {
    // The inverse, without rounding: 25000 over 0 to 200 gives 50.
    return min_ + (max_ - min_) * steps / kSteps;
}

double Slider::value() const {
    return value_;
}

void Slider::setValue(double value) {
    // Clamped to the range, as a slider shows it.
    value_ = std::clamp(value, min_, std::max(min_, max_));
    // The QSlider's valueChanged reaches the handler while setValue runs, and the flag makes it
    // return without reporting.
    settingByCode_ = true;
    QSlider::setValue(toSteps(value_));
    settingByCode_ = false;
}

void Slider::setMinimumValue(double value) {
    min_ = value;
    // The default steps depend on the range, so they are recomputed, and setValue then clamps
    // value_ into the new range and moves the position, silently.
    applySteps();
    setValue(value_);
}

void Slider::setMaximumValue(double value) {
    max_ = value;
    applySteps();
    setValue(value_);
}

void Slider::setValueFormat(ValueFormat format) {
    format_ = format;
    // The accessible Description is valueText, which depends on the format, so screen readers are
    // told it changed.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

QString Slider::valueFormatName() const {
    switch (format_) {
    case ValueFormat::Time:
        return "time";
    case ValueFormat::Percent:
        return "percent";
    case ValueFormat::Number:
        break;
    }
    return "number";
}

void Slider::setValueFormatName(const QString& name) {
    // Any other name, empty ones included, means Number.
    setValueFormat(name == "time"      ? ValueFormat::Time
                   : name == "percent" ? ValueFormat::Percent
                                       : ValueFormat::Number);
}

double Slider::singleStepValue() const {
    // 0 means a hundredth of the range: 2 over 0 to 200.
    return singleStep_ > 0 ? singleStep_ : (max_ - min_) / 100;
}

void Slider::setSingleStepValue(double step) {
    // A negative step is stored as 0, the default.
    singleStep_ = std::max(0.0, step);
    applySteps();
}

double Slider::pageStepValue() const {
    // 0 means a tenth of the range.
    return pageStep_ > 0 ? pageStep_ : (max_ - min_) / 10;
}

void Slider::setPageStepValue(double step) {
    pageStep_ = std::max(0.0, step);
    applySteps();
}

// The keys move by the steps in the slider's units, whatever the length of the range.
void Slider::applySteps() {
    const double range = max_ - min_;
    auto steps = [&](double step) {
        if (range <= 0)
            return 1;
        // The step as a share of kSteps, at least 1 and at most kSteps: a step of 1 over 0 to 3
        // gives 33333, and a step of 1e-9 over 0 to 1 rounds to 0 and becomes 1.
        return static_cast<int>(std::clamp<double>(std::lround(step / range * kSteps), 1, kSteps));
    };
    setSingleStep(steps(singleStepValue()));
    setPageStep(steps(pageStepValue()));
}

double Slider::readableValue(double value) const {
    // Only percentages are converted: 50 over 0 to 200 reads as 25; an empty range reads as 0.
    // Times and numbers pass through.
    if (format_ == ValueFormat::Percent)
        return max_ > min_ ? (value - min_) / (max_ - min_) * 100 : 0;
    return value;
}

double Slider::fromReadableValue(double readable) const {
    // The inverse: 25 percent over 0 to 200 gives 50.
    if (format_ == ValueFormat::Percent)
        return min_ + readable / 100 * (max_ - min_);
    return readable;
}

QString Slider::valueText() const {
    switch (format_) {
    case ValueFormat::Time:
        // 65 seconds of 200 reads "1:05 of 3:20".
        return clockText(value_) + " of " + clockText(max_);
    case ValueFormat::Percent:
        // Rounded to a whole percent: 24.6 reads "25%".
        return QString("%1%").arg(std::lround(readableValue(value_)));
    case ValueFormat::Number:
        break;
    }
    // Numbers use QString::number's default six-significant-digit form.
    return QString::number(value_);
}

void Slider::moveByUser(double value) {
    // Sets the position silently, then reports once itself, so each call emits exactly one
    // valueChangedByUser, even when the position does not move.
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
    // Phone sizes, scaled with the device's controls (a tablet's thumb is larger).
    const DeviceProfile& device = DeviceProfile::current();
    const int track = device.scaled(6);
    const int thumb = device.scaled(20);
    // The thumb's overhang above and below the track: at scale 1 the track is 6, the thumb 20 and
    // the overhang 7; the negative margin in the handle rule lets the handle stick out that far.
    const int overhang = (thumb - track) / 2;
    // The sheet places the parts; the artwork is drawn by paintEvent, for the pixels it covers.
    QString sheet =
        QString("QSlider::groove:horizontal { height: %1px; background: transparent; }").arg(track);
    // Without a track picture the track is drawn plain, so the thumb never floats on nothing.
    auto page = [&](const QString& picture, const char* colour) {
        // With no name, or an image that does not exist, the page is a plain rounded colour; with
        // an image it is left transparent for paintEvent.
        return picture.isEmpty() || !Images::exists(picture)
                   ? QString("background: %1; border-radius: %2px; height: %3px;")
                         .arg(colour)
                         .arg(track / 2)
                         .arg(track)
                   : QString("background: transparent; height: %1px;").arg(track);
    };
    sheet += " QSlider::sub-page:horizontal { " + page(minTrack_, "#3b6fd6") + " }";
    sheet +=
        " QSlider::add-page:horizontal { " + page(maxTrack_, "rgba(160, 164, 172, 0.45)") + " }";
    // The handle is made transparent only when a thumb image will cover it; otherwise the style's
    // own handle shows.
    if (!thumb_.isEmpty())
        sheet += QString(" QSlider::handle:horizontal { background: transparent; width: %1px;"
                         " height: %1px; margin: -%2px 0; }")
                     .arg(thumb)
                     .arg(overhang);
    setStyleSheet(sheet);
    update();
}

void Slider::paintEvent(QPaintEvent* event) {
    // The base class draws the sheet's groove, pages and handle first; the images go over them.
    QSlider::paintEvent(event);
    if (minTrack_.isEmpty() && maxTrack_.isEmpty() && thumb_.isEmpty())
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    QPainter painter(this);
    // The images are stretched to the rectangles, so they are smoothed.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The track is split at the handle's centre: the minimum image fills from the groove's left
    // edge to there, and the maximum image fills from there to the groove's right edge, where
    // right() + 1 restores the pixel QRect::right leaves out.
    const qreal split = QRectF(handle).center().x();
    const QRectF track(groove);
    if (!minTrack_.isEmpty())
        Images::draw(painter,
                     QRectF(track.left(), track.top(), split - track.left(), track.height()),
                     minTrack_);
    if (!maxTrack_.isEmpty())
        Images::draw(painter, QRectF(split, track.top(), track.right() + 1 - split, track.height()),
                     maxTrack_);
    if (!thumb_.isEmpty())
        Images::draw(painter, QRectF(handle), thumb_);
}

} // namespace tavrel
