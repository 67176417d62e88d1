#pragma once

#include "LevelMeterColorThreshold.h"
#include "MeterColor.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace tavrel {

// One channel's level as a bar: a row of LED lights coloured by thresholds with a peak light, or
// a continuous bar when the light count is 0. The owner sets the values and asks for redraws.
class LevelMeter : public QWidget {
    Q_OBJECT
  public:
    // The frame is in points (logical pixels) and may be fractional.
    explicit LevelMeter(const QRectF& frame, QWidget* parent = nullptr);
    // For views made from a layout: the frame is the widget's current geometry.
    explicit LevelMeter(QWidget* parent = nullptr);
    ~LevelMeter() override;

    QRectF frame() const { return _frame; }
    void setFrame(const QRectF& frame);
    // The widget rectangle a frame in points rounds to.
    static QRect widgetGeometry(const QRectF& frame);

    float level() const { return _level; }
    void setLevel(float level) { _level = level; }
    float peakLevel() const { return _peakLevel; }
    void setPeakLevel(float peakLevel) { _peakLevel = peakLevel; }
    std::uint32_t numLights() const { return _numLights; }
    void setNumLights(std::uint32_t numLights) {
        _numLights = numLights;
        invalidateFrame();
    }
    bool isVertical() const { return _vertical; }
    void setVertical(bool vertical) {
        _vertical = vertical;
        invalidateFrame();
    }
    bool variableLightIntensity() const { return _variableLightIntensity; }
    void setVariableLightIntensity(bool on) {
        _variableLightIntensity = on;
        invalidateFrame();
    }
    const std::optional<MeterColor>& bgColor() const { return _bgColor; }
    void setBgColor(const std::optional<MeterColor>& color) {
        _bgColor = color;
        invalidateFrame();
    }
    const std::optional<MeterColor>& borderColor() const { return _borderColor; }
    void setBorderColor(const std::optional<MeterColor>& color) {
        _borderColor = color;
        invalidateFrame();
    }

    // The solid colour the meter sits on, when it sits on one. The meter then paints it under
    // its lights itself and is opaque, so a repaint of changed lights leaves the widgets behind
    // it alone. Without one the meter is see-through.
    const std::optional<QColor>& backdrop() const { return _backdrop; }
    void setBackdrop(const std::optional<QColor>& color);

    // The meter's own array, not a copy: valid until the list is next replaced. The next frame
    // is drawn in full, as the caller may change the entries.
    LevelMeterColorThreshold* colorThresholds(std::uint32_t* count);
    // Copies the entries and keeps them sorted by upperLevel.
    void setColorThresholds(const LevelMeterColorThreshold* thresholds, std::uint32_t count);

    // Asks for the view to be drawn again when its values now draw other pixels than the last
    // frame (or a setting changed since): an unchanged frame costs nothing.
    void setNeedsDisplay();
    // Forgets the last frame, so the next request draws.
    void invalidateFrame() { _frameValid = false; }
    // When the current values draw other pixels than the last frame, makes the new frame ready
    // to be painted and returns true; the caller then has the widget painted.
    virtual bool prepareFrame();
    // Whether a light's pixels changed in the last frame (all of them when the frame was drawn
    // whole).
    bool lightChanged(std::uint32_t index) const {
        return _changedAll || (index < _lightChanged.size() && _lightChanged[index] != 0);
    }
    // Where the last change shows, in widget coordinates: the lights that changed (with a pixel
    // to spare for antialiasing), or the whole bar.
    QRect changedRect() const;

  protected:
    struct NoInit {};
    // For subclasses with their own _performInit.
    LevelMeter(const QRectF& frame, QWidget* parent, NoInit);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Draws the whole view with `painter`; the rectangle is ignored.
    void drawRect(QPainter& painter, const QRectF& rect);

    // Rules shared with the OpenGL variant.
    static float gapInset(float lightLength);
    // Index of the peak light, -1 when there is none.
    std::int64_t peakLightIndex(std::uint32_t numLights) const;
    float lightIntensity(bool isPeak, float lightMin, float lightMax) const;
    // The colour of the band a light belongs to, from its upper bound; none without thresholds.
    const MeterColor* colorForLight(float lightMax) const;

    // True when the current values draw other pixels than the frame last drawn; they become the
    // last drawn. Called by whatever draws a frame.
    bool takeFrameChange();

    // One light of the LED bar, bottom (or left) first: its rectangle in bar coordinates with the
    // gap inset taken off, how lit it is, and its band colour (none without thresholds).
    struct Light {
        std::uint32_t index;
        QRectF rect;
        float intensity;
        const MeterColor* color;
    };
    // Calls `draw(const Light&)` for every light; stops early when it returns false.
    template <class Draw> bool forEachLight(float barWidth, float barLength, Draw draw) const {
        const float lightLength = barLength / static_cast<float>(_numLights);
        const float d = gapInset(lightLength);
        const std::int64_t peak = peakLightIndex(_numLights);
        const float n = static_cast<float>(_numLights);
        float lightMin = 0.0f;
        for (std::uint32_t i = 0; i < _numLights; ++i) {
            const float lightMax = static_cast<float>(i + 1) / n;
            const float y = barLength * (static_cast<float>(i) / n);
            const float height =
                static_cast<float>(static_cast<double>(barLength) * (1.0 / static_cast<double>(n)));
            const Light light{
                i, QRectF(0.0, y, barWidth, height).adjusted(d, d, -d, -d),
                lightIntensity(static_cast<std::int64_t>(i) == peak, lightMin, lightMax),
                colorForLight(lightMax)};
            if (!draw(light))
                return false;
            lightMin = lightMax;
        }
        return true;
    }

    std::uint32_t _numLights = 0;
    float _level = 0.0f;
    float _peakLevel = 0.0f;
    std::vector<LevelMeterColorThreshold> _colorThresholds;
    bool _vertical = false;
    bool _variableLightIntensity = true;
    std::optional<MeterColor> _bgColor;
    std::optional<MeterColor> _borderColor;
    std::optional<QColor> _backdrop;
    QRectF _frame;

    // What reaches the pixels of one light: the alpha of its fill in 8 bits.
    virtual std::int32_t lightKey(const Light& light) const;
    // A vertical bar's first light: at the bottom edge, or (the OpenGL bar) at the top.
    virtual bool firstLightAtTop() const { return false; }

  private:
    std::vector<std::int32_t> _drawnKey;
    std::vector<std::int32_t> _keyScratch;
    bool _frameValid = false;
    // Lights that changed in the last frame, inclusive; all of them when _changedAll.
    std::int64_t _changedFirst = 0;
    std::int64_t _changedLast = -1;
    bool _changedAll = true;
    std::vector<char> _lightChanged; // by light, for the last frame unless _changedAll

    void frameKey(std::vector<std::int32_t>& key) const;
    void _performInit();
    void drawContinuousBar(QPainter& painter, float barWidth, float barLength);
    void drawLedBar(QPainter& painter, float barWidth, float barLength);
};

} // namespace tavrel
