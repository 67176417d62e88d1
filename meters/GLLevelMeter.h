#pragma once

#include "EglContext.h"
#include "LevelMeter.h"

#include <QImage>

#include <memory>
#include <optional>
#include <vector>

namespace tavrel {

// The level bar drawn through OpenGL ES 1.1 into a framebuffer object of its own and shown by
// reading the pixels back into an image. Without a rendering context it draws nothing.
class GLLevelMeter : public LevelMeter {
    Q_OBJECT
  public:
    explicit GLLevelMeter(const QRectF& frame, QWidget* parent = nullptr);
    explicit GLLevelMeter(QWidget* parent = nullptr);
    ~GLLevelMeter() override;

    // Draws and reads back a changed frame at once (setNeedsDisplay then asks Qt to show it).
    bool prepareFrame() override;
    // Draws and presents a frame whatever the last one was.
    void drawRect(const QRectF& rect);

    // Rebuilds the buffers for the current pixel size and draws.
    void layoutSubviews();

    // The rendering context and frame buffer are made on first need (the first frame with
    // something to draw, or right after the first paint), not with the widget: the screen
    // shows without waiting for them. True when there is a context.
    bool ensureContext();
    bool hasContext() const { return _context != nullptr; }
    std::int32_t backingWidth() const { return _backingWidth; }
    std::int32_t backingHeight() const { return _backingHeight; }
    // The last presented frame in device pixels (premultiplied RGBA, or opaque over the
    // backdrop); null when none.
    const QImage& presentedImage() const { return _presented; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    std::int32_t lightKey(const Light& light) const override;
    bool firstLightAtTop() const override { return true; }

  private:
    void _performInit();
    bool _createFramebuffer(const QSize& pixels);
    void _destroyFramebuffer();
    void _setupView();
    // Draws and reads the frame back; `requestPaint` asks Qt to show it. With a `changed`
    // rectangle (widget coordinates) only that part is drawn and read back.
    void _drawView(bool requestPaint = true, const QRect& changed = QRect());
    // `changed` in the frame buffer's pixels, GL's way up; empty when the whole frame must go.
    QRect backingRect(const QRect& changed) const;
    // The alpha a light is drawn with, 0 without a colour.
    float lightAlpha(const Light& light) const;

    struct Rgba {
        GLubyte r, g, b, a;
    };
    static Rgba rgbaOf(const MeterColor& color);
    // `src` blended over `dst` as GL blends at 8 bits a channel.
    static Rgba over(const Rgba& src, const Rgba& dst);
    // A colour as the buffer holds it over transparency, composited onto the backdrop the
    // buffer was cleared to; unchanged without one.
    Rgba onBackdrop(const Rgba& shown) const;
    // The frame's quads are collected, then drawn as one triangle strip (blended for the
    // continuous bar; the LED bar's lights come composited).
    void addQuad(const QRectF& rect, const Rgba& color);
    // GL_BLEND, set only when it changes.
    void setBlending(bool on);
    void drawQuads();

    // False when a colour without four components ended the frame early.
    // `onlyChanged`: only the lights whose pixels changed since the last frame are drawn.
    bool drawLedBar(float barWidth, float barLength, bool onlyChanged);
    bool drawContinuousBar(float barWidth, float barLength);
    void presentRenderbuffer(bool requestPaint, const QRect& part);
    QSize layerPixelSize() const;
    // Rebuilds the buffers for the pixels the bar covers when drawn at `ratio`, and draws.
    void showAtRatio(qreal ratio);

    std::int32_t _backingWidth = 0;
    std::int32_t _backingHeight = 0;
    std::unique_ptr<EglContext> _context;
    bool _contextTried = false;
    bool _contextScheduled = false;
    QSize _initialPixels;  // the size the projection is set up for, as when made with the widget
    qreal _shownRatio = 0; // the pixels per point it is drawn at; 0: the widget's own
    GLuint _viewRenderbuffer = 0;
    GLuint _viewFramebuffer = 0;

    bool _framebufferComplete = false;
    QImage _presented;
    std::optional<QColor> _clearedOver; // the backdrop the buffer was last cleared to
    std::vector<uchar> _readScratch;
    QSize _viewSize; // what the projection was set up for
    std::vector<GLfloat> _stripVertices;
    std::vector<Rgba> _stripColors;
    GLfloat _barOrigin = 0; // the buffer's height, where bar space starts
    bool _blending = false; // GL_BLEND as the context has it (off when made)
};

} // namespace tavrel
