#include "LevelMeter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

QRect widgetGeometry(const QRectF& frame) {
    return QRect(qRound(frame.x()), qRound(frame.y()), qRound(frame.width()),
                 qRound(frame.height()));
}

// Grows x and y by d and shrinks width and height by 2d.
QRectF inset(const QRectF& rect, qreal d) {
    return rect.adjusted(d, d, -d, -d);
}

} // namespace

LevelMeter::LevelMeter(const QRectF& frame, QWidget* parent) : LevelMeter(frame, parent, NoInit{}) {
    _performInit();
}

LevelMeter::LevelMeter(QWidget* parent) : LevelMeter(QRectF(), parent, NoInit{}) {
    _frame = QRectF(geometry());
    _performInit();
}

LevelMeter::LevelMeter(const QRectF& frame, QWidget* parent, NoInit) : QWidget(parent) {
    if (!frame.isNull())
        setFrame(frame);
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::_performInit() {
    _level = 0.0f;
    _numLights = 0;
    _variableLightIntensity = true;
    _bgColor = MeterColor::rgba(0.0f, 0.0f, 0.0f, 0.6f);
    _borderColor = MeterColor::rgba(0.0f, 0.0f, 0.0f, 1.0f);
    _colorThresholds = {
        {0.25f, MeterColor::rgba(0.0f, 1.0f, 0.0f, 1.0f)},
        {0.8f, MeterColor::rgba(1.0f, 1.0f, 0.0f, 1.0f)},
        {1.0f, MeterColor::rgba(1.0f, 0.0f, 0.0f, 1.0f)},
    };
    _vertical = _frame.width() < _frame.height();
}

void LevelMeter::setFrame(const QRectF& frame) {
    _frame = frame;
    setGeometry(widgetGeometry(frame));
}

LevelMeterColorThreshold* LevelMeter::colorThresholds(std::uint32_t* count) {
    if (count)
        *count = static_cast<std::uint32_t>(_colorThresholds.size());
    return _colorThresholds.data();
}

void LevelMeter::setColorThresholds(const LevelMeterColorThreshold* thresholds,
                                    std::uint32_t count) {
    std::vector<LevelMeterColorThreshold> copy;
    if (thresholds)
        copy.assign(thresholds, thresholds + count);
    std::sort(copy.begin(), copy.end(),
              [](const LevelMeterColorThreshold& a, const LevelMeterColorThreshold& b) {
                  return a.upperLevel < b.upperLevel;
              });
    _colorThresholds = std::move(copy);
}

void LevelMeter::setNeedsDisplay() {
    update();
}

void LevelMeter::resizeEvent(QResizeEvent* event) {
    // Resized from outside (a layout, the user): the frame follows the widget.
    if (event->size() != widgetGeometry(_frame).size())
        _frame.setSize(QSizeF(event->size()));
    QWidget::resizeEvent(event);
}

void LevelMeter::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    drawRect(painter, QRectF(event->rect()));
}

float LevelMeter::gapInset(float lightLength) {
    if (lightLength < 4.0f)
        return 0.0f;
    if (lightLength < 8.0f)
        return 0.5f;
    return 1.0f;
}

std::int64_t LevelMeter::peakLightIndex(std::uint32_t numLights) const {
    if (!(_peakLevel > 0.0f) || numLights == 0)
        return -1;
    const float scaled = _peakLevel * static_cast<float>(numLights);
    // Compared before converting: a huge peak must not overflow the integer.
    if (scaled >= static_cast<float>(numLights - 1))
        return static_cast<std::int64_t>(numLights) - 1;
    return static_cast<std::int64_t>(scaled);
}

float LevelMeter::lightIntensity(bool isPeak, float lightMin, float lightMax) const {
    if (isPeak)
        return 1.0f;
    float f = (_level - lightMin) / (lightMax - lightMin);
    if (f < 0.0f)
        f = 0.0f;
    else if (f > 1.0f)
        f = 1.0f;
    if (f > 0.0f && !_variableLightIntensity)
        f = 1.0f;
    return f;
}

const MeterColor* LevelMeter::colorForLight(float lightMax) const {
    if (_colorThresholds.empty())
        return nullptr;
    const MeterColor* color = &_colorThresholds[0].color;
    for (std::size_t j = 0; j + 1 < _colorThresholds.size(); ++j) {
        if (_colorThresholds[j].upperLevel <= lightMax)
            color = &_colorThresholds[j + 1].color;
    }
    return color;
}

void LevelMeter::drawRect(QPainter& painter, const QRectF&) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    const float boundsWidth = static_cast<float>(_frame.width());
    const float boundsHeight = static_cast<float>(_frame.height());

    // Bar space: level 0 at y 0, growing along +y; W across the bar, L along it.
    float barWidth;
    float barLength;
    painter.translate(0.0, boundsHeight);
    if (_vertical) {
        painter.scale(1.0, -1.0);
        barWidth = boundsWidth;
        barLength = boundsHeight;
    } else {
        painter.rotate(-90.0); // a quarter turn, exact in Qt's transform
        barWidth = boundsHeight;
        barLength = boundsWidth;
    }

    if (_numLights == 0)
        drawContinuousBar(painter, barWidth, barLength);
    else
        drawLedBar(painter, barWidth, barLength);
}

namespace {

void strokeOutline(QPainter& painter, const QRectF& rect, const MeterColor& color) {
    QPen pen(color.toQColor(), 1.0);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(inset(rect, 0.5));
}

} // namespace

void LevelMeter::drawContinuousBar(QPainter& painter, float barWidth, float barLength) {
    const QRectF barRect(0.0, 0.0, barWidth, barLength);
    if (_bgColor)
        painter.fillRect(barRect, _bgColor->toQColor());

    float prev = 0.0f;
    for (std::size_t k = 0; k < _colorThresholds.size(); ++k) {
        const LevelMeterColorThreshold& threshold = _colorThresholds[k];
        const float top = std::min(threshold.upperLevel, _level);
        painter.fillRect(QRectF(0.0, barLength * prev, barWidth, barLength * (top - prev)),
                         threshold.color.toQColor());
        prev = top;
        if (_level < threshold.upperLevel)
            break;
    }

    if (_borderColor)
        strokeOutline(painter, barRect, *_borderColor);
}

void LevelMeter::drawLedBar(QPainter& painter, float barWidth, float barLength) {
    forEachLight(barWidth, barLength, [&](const Light& light) {
        if (_bgColor)
            painter.fillRect(light.rect, _bgColor->toQColor());
        // Without thresholds a light has no colour: only its background and outline show.
        if (light.color) {
            if (light.intensity == 1.0f)
                painter.fillRect(light.rect, light.color->toQColor());
            else if (light.intensity > 0.0f && light.intensity < 1.0f)
                painter.fillRect(light.rect, light.color->withAlpha(light.intensity).toQColor());
        }
        if (_borderColor)
            strokeOutline(painter, light.rect, *_borderColor);
        return true;
    });
}

} // namespace tavrel
