/*
 * Draws a level meter with QPainter, either as one continuous bar split into coloured segments by
 * the thresholds or as a row of lights, and tracks whether a frame needs drawing again. frameKey
 * reduces the visible state to a vector of integers. takeFrameChange compares that vector with the
 * one last drawn, stores the new one and records which lights differ. changedRect then turns those
 * lights into a widget rectangle. Subclasses hook in through prepareFrame, lightKey and
 * firstLightAtTop, and setters call invalidateFrame after they change anything that is drawn.
 */
#include "LevelMeter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

// Grows x and y by d and shrinks width and height by 2d.
QRectF inset(const QRectF& rect, qreal d) {
    return rect.adjusted(d, d, -d, -d);
}

} // namespace

QRect LevelMeter::widgetGeometry(const QRectF& frame) {
    // Each component is rounded on its own, so a frame of x 0.4, width 10.4 becomes x 0, width 10.
    return QRect(qRound(frame.x()), qRound(frame.y()), qRound(frame.width()),
                 qRound(frame.height()));
}

LevelMeter::LevelMeter(const QRectF& frame, QWidget* parent) : LevelMeter(frame, parent, NoInit{}) {
    _performInit();
}

LevelMeter::LevelMeter(QWidget* parent) : LevelMeter(QRectF(), parent, NoInit{}) {
    _frame = QRectF(geometry());
    _performInit();
}

// Skips _performInit so that a subclass can run its own instead; a null frame leaves the geometry
// untouched.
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
    // Kept in ascending upperLevel order, as colorForLight and drawContinuousBar both walk the
    // list upward.
    _colorThresholds = {
        {0.25f, MeterColor::rgba(0.0f, 1.0f, 0.0f, 1.0f)},
        {0.8f, MeterColor::rgba(1.0f, 1.0f, 0.0f, 1.0f)},
        {1.0f, MeterColor::rgba(1.0f, 0.0f, 0.0f, 1.0f)},
    };
    // Orientation is fixed here from the frame: a square or empty frame counts as horizontal.
    _vertical = _frame.width() < _frame.height();
}

void LevelMeter::setFrame(const QRectF& frame) {
    _frame = frame;
    invalidateFrame();
    setGeometry(widgetGeometry(frame));
}

void LevelMeter::setBackdrop(const std::optional<QColor>& color) {
    // Only a colour without transparency hides what is behind.
    _backdrop = color && color->alpha() == 255 ? color : std::nullopt;
    // Opaque painting is claimed only when paintEvent will fill the backdrop over every exposed
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent, _backdrop.has_value());
    invalidateFrame();
    update();
}

LevelMeterColorThreshold* LevelMeter::colorThresholds(std::uint32_t* count) {
    if (count)
        *count = static_cast<std::uint32_t>(_colorThresholds.size());
    // The caller may edit thresholds through the returned pointer, so the frame is invalidated
    // now; nothing re-sorts them afterwards, and the pointer lasts only until the list is
    // replaced.
    invalidateFrame();
    return _colorThresholds.data();
}

void LevelMeter::setColorThresholds(const LevelMeterColorThreshold* thresholds,
                                    std::uint32_t count) {
    std::vector<LevelMeterColorThreshold> copy;
    // A null array gives an empty list whatever the count; std::sort leaves thresholds with equal
    // levels in no set order.
    if (thresholds)
        copy.assign(thresholds, thresholds + count);
    std::sort(copy.begin(), copy.end(),
              [](const LevelMeterColorThreshold& a, const LevelMeterColorThreshold& b) {
                  return a.upperLevel < b.upperLevel;
              });
    _colorThresholds = std::move(copy);
    invalidateFrame();
}

void LevelMeter::setNeedsDisplay() {
    if (prepareFrame())
        update();
}

bool LevelMeter::prepareFrame() {
    return takeFrameChange(); // painting draws from the values themselves
}

std::int32_t LevelMeter::lightKey(const Light& light) const {
    // Key 0 covers no colour and any intensity that is not above zero, NaN included. Full
    // intensity uses the colour's alpha and partial intensity uses the intensity alone: 0.5 gives
    // lround(127.5) = 128.
    if (light.color == nullptr || !(light.intensity > 0.0f))
        return 0;
    const float alpha = light.intensity == 1.0f ? light.color->alpha() : light.intensity;
    return static_cast<std::int32_t>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
}

void LevelMeter::frameKey(std::vector<std::int32_t>& key) const {
    key.clear();
    if (_numLights == 0) {
        // The bar's end, in 1/256 of a device pixel: finer than antialiasing can show.
        const double length = (_vertical ? _frame.height() : _frame.width()) * devicePixelRatioF();
        // Example: a vertical frame 100 high at ratio 2 with level 0.5 gives 0.5 * 200 * 256 =
        // 25600.
        key.push_back(static_cast<std::int32_t>(
            std::lround(std::clamp(_level, 0.0f, 1.0f) * length * 256.0)));
        return;
    }
    key.push_back(static_cast<std::int32_t>(peakLightIndex(_numLights)));
    // The size passed is 1 by 1; only lightKey's values enter the key.
    forEachLight(1.0f, 1.0f, [&](const Light& light) {
        key.push_back(lightKey(light));
        return true;
    });
}

bool LevelMeter::takeFrameChange() {
    frameKey(_keyScratch);
    if (_frameValid && _keyScratch == _drawnKey)
        return false;
    // The key is the peak light's index, then one entry per light.
    _changedAll = !_frameValid || _numLights == 0 || _keyScratch.size() != _drawnKey.size();
    if (!_changedAll) {
        // Starts as an empty range (first above last), which changedRect treats as the whole
        // widget.
        _changedFirst = static_cast<std::int64_t>(_numLights);
        _changedLast = -1;
        auto include = [&](std::int64_t light) {
            if (light < 0)
                return;
            _changedFirst = std::min(_changedFirst, light);
            _changedLast = std::max(_changedLast, light);
        };
        // A moved peak marks both its old and new lights; -1, meaning no peak, is skipped by
        // include.
        if (_keyScratch[0] != _drawnKey[0]) {
            include(_keyScratch[0]);
            include(_drawnKey[0]);
        }
        _lightChanged.assign(_keyScratch.size() - 1, 0);
        for (std::size_t i = 1; i < _keyScratch.size(); ++i)
            if (_keyScratch[i] != _drawnKey[i]) {
                include(static_cast<std::int64_t>(i) - 1);
                _lightChanged[i - 1] = 1;
            }
    }
    // Swapping keeps both vectors' storage, so frameKey refills the old key's buffer next time
    // without allocating.
    _drawnKey.swap(_keyScratch);
    _frameValid = true;
    return true;
}

QRect LevelMeter::changedRect() const {
    if (_changedAll || _changedLast < _changedFirst)
        return rect();
    const double length = _vertical ? height() : width();
    const double n = static_cast<double>(_numLights);
    // Example: vertical, 100 px, 10 lights, lights 3 to 4 changed: from = 30 - 1 = 29, to = 50 + 1
    // = 51, so rows 29 to 50 with the first light at the top, otherwise y = 100 - 51 = 49.
    int from = static_cast<int>(std::floor(length * static_cast<double>(_changedFirst) / n)) - 1;
    int to = static_cast<int>(std::ceil(length * static_cast<double>(_changedLast + 1) / n)) + 1;
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(length));
    if (!_vertical)
        return QRect(from, 0, to - from, height());
    if (firstLightAtTop())
        return QRect(0, from, width(), to - from);
    return QRect(0, height() - to, width(), to - from);
}

void LevelMeter::resizeEvent(QResizeEvent* event) {
    // Resized from outside (a layout, the user): the frame follows the widget.
    if (event->size() != widgetGeometry(_frame).size())
        _frame.setSize(QSizeF(event->size()));
    invalidateFrame();
    QWidget::resizeEvent(event);
}

void LevelMeter::paintEvent(QPaintEvent* event) {
    // Marks the present values as drawn so that a later setNeedsDisplay does not report them
    // again.
    takeFrameChange(); // what is drawn now is the last frame
    QPainter painter(this);
    if (_backdrop)
        painter.fillRect(event->rect(), *_backdrop);
    drawRect(painter, QRectF(event->rect()));
}

float LevelMeter::gapInset(float lightLength) {
    // Example: a light 6 long gets 0.5, one 3 long gets none.
    if (lightLength < 4.0f)
        return 0.0f;
    if (lightLength < 8.0f)
        return 0.5f;
    return 1.0f;
}

std::int64_t LevelMeter::peakLightIndex(std::uint32_t numLights) const {
    // A peak that is not above zero, NaN included, means no peak light.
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
    // Fraction of the light's span the level fills: span 0.2 to 0.3 at level 0.25 gives 0.5; any
    // lit light goes full when intensity is not variable.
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
    // Takes the threshold after the last one at or below lightMax: with the defaults, lightMax 0.3
    // passes 0.25 and gets yellow, and lightMax 0.8 gets red.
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
        // After the translation, vertical bar point (x, y) lands at widget (x, H - y), so level 0
        // is at the bottom. The quarter turn maps it to (y, H - x), so level 0 is at the left
        // edge.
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
    // Background first, then segments, then the border, so the outline is drawn over the fill.
    if (_bgColor && _bgColor->alpha() > 0.0f)
        painter.fillRect(barRect, _bgColor->toQColor());

    float prev = 0.0f;
    for (std::size_t k = 0; k < _colorThresholds.size(); ++k) {
        const LevelMeterColorThreshold& threshold = _colorThresholds[k];
        // Example with the defaults at level 0.5: green from 0 to 0.25, yellow from 0.25 to 0.5,
        // then the loop stops before red.
        const float top = std::min(threshold.upperLevel, _level);
        painter.fillRect(QRectF(0.0, barLength * prev, barWidth, barLength * (top - prev)),
                         threshold.color.toQColor());
        prev = top;
        if (_level < threshold.upperLevel)
            break;
    }

    if (_borderColor && _borderColor->alpha() > 0.0f)
        strokeOutline(painter, barRect, *_borderColor);
}

void LevelMeter::drawLedBar(QPainter& painter, float barWidth, float barLength) {
    // Fills and outlines at alpha 0 change no pixel: they are left out.
    const bool background = _bgColor && _bgColor->alpha() > 0.0f;
    const bool border = _borderColor && _borderColor->alpha() > 0.0f;
    forEachLight(barWidth, barLength, [&](const Light& light) {
        if (background)
            painter.fillRect(light.rect, _bgColor->toQColor());
        // Without thresholds a light has no colour: only its background and outline show.
        if (light.color) {
            // At full intensity the colour keeps its own alpha; partial intensity replaces that
            // alpha with the intensity, and zero draws no colour.
            if (light.intensity == 1.0f)
                painter.fillRect(light.rect, light.color->toQColor());
            else if (light.intensity > 0.0f && light.intensity < 1.0f)
                painter.fillRect(light.rect, light.color->withAlpha(light.intensity).toQColor());
        }
        if (border)
            strokeOutline(painter, light.rect, *_borderColor);
        return true;
    });
}

} // namespace tavrel
