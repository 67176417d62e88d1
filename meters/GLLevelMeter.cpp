#include "GLLevelMeter.h"

#include "platform/log/PlatformLog.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavrel {

namespace {

// As the driver converts a colour: to the nearest byte, halves to even (0.7 is 178).
GLubyte unorm8(float value) {
    return static_cast<GLubyte>(std::nearbyint(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// a * b / 255, rounded: an 8-bit blend's product.
int mul8(int a, int b) {
    const int t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

} // namespace

GLLevelMeter::Rgba GLLevelMeter::rgbaOf(const MeterColor& color) {
    const float* c = color.components();
    return {unorm8(c[0]), unorm8(c[1]), unorm8(c[2]), unorm8(c[3])};
}

GLLevelMeter::Rgba GLLevelMeter::over(const Rgba& src, const Rgba& dst) {
    // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA on every channel, alpha included.
    const int keep = 255 - src.a;
    auto blend = [&](GLubyte s, GLubyte d) {
        return static_cast<GLubyte>(std::min(255, mul8(s, src.a) + mul8(d, keep)));
    };
    return {blend(src.r, dst.r), blend(src.g, dst.g), blend(src.b, dst.b), blend(src.a, dst.a)};
}

void GLLevelMeter::addQuad(const QRectF& rect, const Rgba& color) {
    // Bar space to the buffer's, here rather than by the model-view matrix: a matrix changed
    // every frame has the driver revalidate its vertex state on every draw.
    const auto across0 = static_cast<GLfloat>(rect.left());
    const auto across1 = static_cast<GLfloat>(rect.right());
    const auto along0 = _barOrigin - static_cast<GLfloat>(rect.top());
    const auto along1 = _barOrigin - static_cast<GLfloat>(rect.bottom());
    // Vertical: bar coordinate 0 at the top edge, growing downward. Horizontal: along x, across
    // down from the top edge.
    const GLfloat minX = _vertical ? across0 : static_cast<GLfloat>(rect.top());
    const GLfloat maxX = _vertical ? across1 : static_cast<GLfloat>(rect.bottom());
    const GLfloat minY = _vertical ? along0 : _barOrigin - across0;
    const GLfloat maxY = _vertical ? along1 : _barOrigin - across1;
    const GLfloat corners[] = {minX, minY, maxX, minY, minX, maxY, maxX, maxY};
    // Quads follow each other in one strip, joined by two repeated vertices: the triangles
    // between them have no area and draw nothing.
    if (!_stripVertices.empty()) {
        const GLfloat lastX = _stripVertices[_stripVertices.size() - 2];
        const GLfloat lastY = _stripVertices.back();
        _stripVertices.insert(_stripVertices.end(), {lastX, lastY, minX, minY});
        const Rgba last = _stripColors.back();
        _stripColors.insert(_stripColors.end(), {last, color});
    }
    _stripVertices.insert(_stripVertices.end(), std::begin(corners), std::end(corners));
    _stripColors.insert(_stripColors.end(), {color, color, color, color});
}

void GLLevelMeter::drawQuads() {
    if (!_stripVertices.empty()) {
        glVertexPointer(2, GL_FLOAT, 0, _stripVertices.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, _stripColors.data());
        glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(_stripVertices.size() / 2));
    }
    _stripVertices.clear();
    _stripColors.clear();
}

GLLevelMeter::GLLevelMeter(const QRectF& frame, QWidget* parent)
    : LevelMeter(frame, parent, NoInit{}) {
    _performInit();
}

GLLevelMeter::GLLevelMeter(QWidget* parent) : LevelMeter(QRectF(), parent, NoInit{}) {
    _frame = QRectF(geometry());
    _performInit();
}

GLLevelMeter::~GLLevelMeter() {
    // Deleting the context frees the buffers with it.
    _context.reset();
}

void GLLevelMeter::_performInit() {
    _level = 0.0f;
    _numLights = 0;
    _variableLightIntensity = true;
    _bgColor = MeterColor::rgba(0.0f, 0.0f, 0.0f, 0.6f);
    _borderColor = MeterColor::rgba(0.0f, 0.0f, 0.0f, 1.0f);
    _colorThresholds = {
        {0.6f, MeterColor::rgba(0.0f, 1.0f, 0.0f, 1.0f)},
        {0.9f, MeterColor::rgba(1.0f, 1.0f, 0.0f, 1.0f)},
        {1.0f, MeterColor::rgba(1.0f, 0.0f, 0.0f, 1.0f)},
    };
    _vertical = _frame.width() < _frame.height();

    // Not opaque: the presented image keeps its alpha and the parent shows through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    _initialPixels = layerPixelSize();
}

bool GLLevelMeter::ensureContext() {
    if (_contextTried)
        return _context != nullptr;
    _contextTried = true;
    _context = EglContext::create();
    if (!_context || !_context->makeCurrent())
        return _context != nullptr;
    // As if made with the widget: the projection covers the first size, the buffers the
    // current one.
    if (_createFramebuffer(_initialPixels))
        _setupView();
    if (layerPixelSize() != _initialPixels) {
        _destroyFramebuffer();
        _createFramebuffer(layerPixelSize());
    }
    return true;
}

QSize GLLevelMeter::layerPixelSize() const {
    const qreal scale = _shownRatio > 0 ? _shownRatio : devicePixelRatioF();
    return QSize(static_cast<int>(std::lround(_frame.width() * scale)),
                 static_cast<int>(std::lround(_frame.height() * scale)));
}

bool GLLevelMeter::_createFramebuffer(const QSize& pixels) {
    const auto& gl = _context->fbo();
    const EglContext::ColourBuffer buffer =
        _context->createColourBuffer(pixels.width(), pixels.height());
    _viewFramebuffer = buffer.framebuffer;
    _viewRenderbuffer = buffer.renderbuffer;
    gl.glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_OES,
                                       &_backingWidth);
    gl.glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_HEIGHT_OES,
                                       &_backingHeight);

    const GLenum status = gl.glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
    _framebufferComplete = status == GL_FRAMEBUFFER_COMPLETE_OES;
    if (!_framebufferComplete) {
        platformLogAt(tavrel::LogLevel::Warning, "failed to make complete framebuffer object %x",
                      status);
        return false;
    }
    return true;
}

void GLLevelMeter::_destroyFramebuffer() {
    const auto& gl = _context->fbo();
    gl.glDeleteFramebuffersOES(1, &_viewFramebuffer);
    _viewFramebuffer = 0;
    gl.glDeleteRenderbuffersOES(1, &_viewRenderbuffer);
    _viewRenderbuffer = 0;
    _framebufferComplete = false;
}

void GLLevelMeter::_setupView() {
    _viewSize = QSize(_backingWidth, _backingHeight);
    glViewport(0, 0, _backingWidth, _backingHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(0.0f, static_cast<GLfloat>(_backingWidth), 0.0f, static_cast<GLfloat>(_backingHeight),
             -1.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnable(GL_BLEND);
    _blending = true;
    glDisable(GL_LINE_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

void GLLevelMeter::setBlending(bool on) {
    if (on == _blending)
        return;
    _blending = on;
    if (on)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
}

QRect GLLevelMeter::backingRect(const QRect& changed) const {
    // Only while the projection still covers the whole buffer do widget and pixels line up.
    if (changed.isEmpty() || changed == rect() ||
        _viewSize != QSize(_backingWidth, _backingHeight) || width() <= 0 || height() <= 0)
        return QRect();
    const double sx = static_cast<double>(_backingWidth) / width();
    const double sy = static_cast<double>(_backingHeight) / height();
    const int left = static_cast<int>(std::floor(changed.left() * sx));
    const int right = static_cast<int>(std::ceil((changed.right() + 1) * sx));
    const int top = static_cast<int>(std::floor(changed.top() * sy));
    const int bottom = static_cast<int>(std::ceil((changed.bottom() + 1) * sy));
    return QRect(left, _backingHeight - bottom, right - left, bottom - top)
        .intersected(QRect(0, 0, _backingWidth, _backingHeight));
}

void GLLevelMeter::_drawView(bool requestPaint, const QRect& changed) {
    if (!ensureContext() || _viewFramebuffer == 0)
        return;
    if (!_context->makeCurrent())
        return;
    // The context's only frame buffer is bound since it was made: no rebinding each frame.

    // Where lights changed, only those lights are drawn, over what the buffer held, and only
    // the part they span is read back: the presented image keeps the rest. A light is
    // drawn whole in its final colour, so the buffer needs no clear then; gaps between lights
    // are never drawn and stay as the last whole frame cleared them, so a new backdrop needs a
    // whole frame.
    QRect part = backingRect(changed);
    if (_backdrop != _clearedOver)
        part = QRect();
    if (part.isEmpty()) {
        // Over a backdrop the buffer starts as the backdrop, and every colour drawn comes
        // composited onto it: what is read back is what the screen shows.
        const Rgba under = _backdrop ? Rgba{static_cast<GLubyte>(_backdrop->red()),
                                            static_cast<GLubyte>(_backdrop->green()),
                                            static_cast<GLubyte>(_backdrop->blue()), 255}
                                     : Rgba{0, 0, 0, 0};
        glClearColor(under.r / 255.0f, under.g / 255.0f, under.b / 255.0f, under.a / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        _clearedOver = _backdrop;
    }

    const bool drawable = _bgColor && _bgColor->numberOfComponents() == 4;
    if (drawable) {
        const auto backingWidth = static_cast<float>(_backingWidth);
        const auto backingHeight = static_cast<float>(_backingHeight);
        _barOrigin = backingHeight;
        const float barLength = _vertical ? backingHeight : backingWidth;
        const float barWidth = _vertical ? backingWidth : backingHeight;

        // What was built before a colour without four components stopped it is drawn.
        if (_numLights > 0) {
            setBlending(false);
            drawLedBar(barWidth, barLength, !part.isEmpty());
        } else {
            setBlending(!_clearedOver);
            drawContinuousBar(barWidth, barLength);
        }
        drawQuads();
    }
    // Otherwise the drawable keeps no backing between frames: a frame that draws nothing shows
    // only what it was cleared to.

    presentRenderbuffer(requestPaint, part);
}

GLLevelMeter::Rgba GLLevelMeter::onBackdrop(const Rgba& shown) const {
    if (!_clearedOver)
        return shown;
    // What the buffer would hold over transparency, composited as a premultiplied image is:
    // s + d * (1 - alpha).
    const int keep = 255 - shown.a;
    auto channel = [&](GLubyte s, int d) {
        return static_cast<GLubyte>(std::min(255, s + mul8(d, keep)));
    };
    return {channel(shown.r, _clearedOver->red()), channel(shown.g, _clearedOver->green()),
            channel(shown.b, _clearedOver->blue()), 255};
}

float GLLevelMeter::lightAlpha(const Light& light) const {
    // Without thresholds a light has no colour and shows only its background.
    if (light.color == nullptr)
        return 0.0f;
    float alpha = light.intensity * light.color->alpha();
    if (light.intensity > 0.0f && light.intensity < 1.0f && alpha > 0.8f)
        alpha = 0.8f;
    return alpha;
}

std::int32_t GLLevelMeter::lightKey(const Light& light) const {
    return static_cast<std::int32_t>(std::lround(std::clamp(lightAlpha(light), 0.0f, 1.0f) * 255));
}

bool GLLevelMeter::drawLedBar(float barWidth, float barLength, bool onlyChanged) {
    // The background over the cleared buffer, as blending would leave it.
    const Rgba background = over(rgbaOf(*_bgColor), Rgba{0, 0, 0, 0});
    return forEachLight(barWidth, barLength, [&](const Light& light) {
        const MeterColor* color = light.color;
        if (color && color->numberOfComponents() != 4)
            return false;
        // A light that looks as it did keeps its pixels: fewer to rasterise.
        if (onlyChanged && !lightChanged(light.index))
            return true;
        // The light blended over its background here, not by GL: one unblended quad replaces
        // the light's pixels whatever they held.
        Rgba shown = background;
        if (color) {
            Rgba fill = rgbaOf(*color);
            fill.a = unorm8(lightAlpha(light));
            shown = over(fill, background);
        }
        addQuad(light.rect, onBackdrop(shown));
        return true;
    });
}

bool GLLevelMeter::drawContinuousBar(float barWidth, float barLength) {
    float prev = 0.0f;
    for (const LevelMeterColorThreshold& threshold : _colorThresholds) {
        if (threshold.color.numberOfComponents() != 4)
            return false;
        const float top = std::min(threshold.upperLevel, _level);
        // Blended at alpha 0 a quad leaves every pixel as it was: no need to rasterise it.
        // Over a backdrop it is drawn unblended in the colour blending over the cleared
        // buffer would have left, composited: segments never overlap.
        if (threshold.color.alpha() > 0.0f) {
            const Rgba color = rgbaOf(threshold.color);
            addQuad(QRectF(0.0, barLength * prev, barWidth, barLength * (top - prev)),
                    _clearedOver ? onBackdrop(over(color, Rgba{0, 0, 0, 0})) : color);
        }
        prev = top;
        if (_level < threshold.upperLevel)
            break;
    }
    return true;
}

void GLLevelMeter::presentRenderbuffer(bool requestPaint, const QRect& part) {
    if (!_framebufferComplete || _backingWidth <= 0 || _backingHeight <= 0) {
        _presented = QImage();
        if (requestPaint)
            update();
        return;
    }
    // The widgets' own pixel format on little-endian machines is blue-green-red-alpha in
    // memory: read that way where the driver can, or swapped here, which spares a conversion on
    // every paint. Over a backdrop the buffer already holds what the screen shows and the image
    // is opaque: painting it is a plain copy.
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    const bool readBgra = littleEndian && _context->readsBgra();
    const bool swap = littleEndian && !readBgra;
    QImage::Format format =
        littleEndian ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888_Premultiplied;
    if (_clearedOver)
        format = littleEndian ? QImage::Format_RGB32 : QImage::Format_RGBX8888;
    // A part is only drawn over the backdrop of the last whole frame: the image is over it too.
    const bool whole = part.isEmpty() || _presented.width() != _backingWidth ||
                       _presented.height() != _backingHeight || _presented.format() != format;
    const QRect read = whole ? QRect(0, 0, _backingWidth, _backingHeight) : part;
    if (whole && (_presented.width() != _backingWidth || _presented.height() != _backingHeight ||
                  _presented.format() != format))
        _presented = QImage(_backingWidth, _backingHeight, format);

    const auto rowBytes = static_cast<std::size_t>(read.width()) * 4;
    _readScratch.resize(rowBytes * static_cast<std::size_t>(read.height()));
    glReadPixels(read.x(), read.y(), read.width(), read.height(), readBgra ? GL_BGRA_EXT : GL_RGBA,
                 GL_UNSIGNED_BYTE, _readScratch.data());
    // Row by row into its place: GL rows run bottom up, the image's top down.
    for (int row = 0; row < read.height(); ++row) {
        const uchar* from = _readScratch.data() + rowBytes * static_cast<std::size_t>(row);
        uchar* to = _presented.scanLine(_backingHeight - 1 - (read.y() + row)) +
                    static_cast<std::size_t>(read.x()) * 4;
        if (!swap) {
            std::memcpy(to, from, rowBytes);
            continue;
        }
        for (std::size_t i = 0; i < rowBytes; i += 4) {
            to[i] = from[i + 2];
            to[i + 1] = from[i + 1];
            to[i + 2] = from[i];
            to[i + 3] = from[i + 3];
        }
    }

    // Shown at the ratio it was made for, the image is copied onto the widget, not scaled.
    if (whole)
        _presented.setDevicePixelRatio(static_cast<qreal>(_backingWidth) / std::max(1, width()));
    if (requestPaint)
        update();
}

bool GLLevelMeter::prepareFrame() {
    if (!takeFrameChange())
        return false;
    _drawView(false, changedRect());
    return true;
}

void GLLevelMeter::drawRect(const QRectF&) {
    takeFrameChange();
    _drawView();
}

void GLLevelMeter::layoutSubviews() {
    if (!ensureContext() || !_context->makeCurrent())
        return;
    _destroyFramebuffer();
    _createFramebuffer(layerPixelSize());
    takeFrameChange();
    _drawView();
}

void GLLevelMeter::resizeEvent(QResizeEvent* event) {
    LevelMeter::resizeEvent(event);
    // Before the context is made there is nothing to rebuild: it is made at the new size.
    if (_contextTried)
        layoutSubviews();
}

void GLLevelMeter::paintEvent(QPaintEvent* event) {
    if (!_contextTried) {
        // The first paint shows nothing (the backdrop, if any); the context and the frame follow
        // right after it.
        if (_backdrop)
            QPainter(this).fillRect(event->rect(), *_backdrop);
        if (!_contextScheduled) {
            _contextScheduled = true;
            QTimer::singleShot(0, this, [this] {
                if (ensureContext())
                    drawRect(QRectF());
            });
        }
        return;
    }
    QPainter painter(this);
    // A scaled window draws the screen enlarged: the bar is drawn again for the pixels it
    // covers there, as on a denser monitor, not stretched from the smaller frame.
    const QTransform shown = painter.deviceTransform();
    const qreal ratio =
        std::max(devicePixelRatioF(),
                 std::sqrt(std::abs(shown.m11() * shown.m22() - shown.m12() * shown.m21())));
    if (_context != nullptr && QSize(static_cast<int>(std::lround(_frame.width() * ratio)),
                                     static_cast<int>(std::lround(_frame.height() * ratio))) !=
                                   QSize(_backingWidth, _backingHeight))
        showAtRatio(ratio);
    // Values that changed while nothing was shown (a hidden or minimised window) are drawn now.
    else if (_context != nullptr && takeFrameChange())
        _drawView(false);
    // An opaque bar covers every pixel of its own: the backdrop where the image does not reach.
    const QRectF imageRect =
        _presented.isNull() ? QRectF() : QRectF(QPointF(0, 0), _presented.deviceIndependentSize());
    if (_backdrop && !imageRect.contains(QRectF(rect())))
        painter.fillRect(event->rect(), *_backdrop);
    if (_presented.isNull())
        return;
    painter.drawImage(QPointF(0, 0), _presented);
}

void GLLevelMeter::showAtRatio(qreal ratio) {
    _shownRatio = ratio;
    if (!_context->makeCurrent())
        return;
    _destroyFramebuffer();
    // The projection covers the new buffer whole, as it would have on such a monitor.
    if (_createFramebuffer(layerPixelSize()))
        _setupView();
    takeFrameChange();
    _drawView(false);
}

} // namespace tavrel
