#include "GLLevelMeter.h"

#include "platform/log/PlatformLog.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavrel {

namespace {

void drawQuad(const QRectF& rect, float red, float green, float blue, float alpha) {
    const auto minX = static_cast<GLfloat>(rect.left());
    const auto maxX = static_cast<GLfloat>(rect.right());
    const auto minY = static_cast<GLfloat>(rect.top());
    const auto maxY = static_cast<GLfloat>(rect.bottom());
    const GLfloat vertices[] = {minX, minY, maxX, minY, minX, maxY, maxX, maxY};
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glColor4f(red, green, blue, alpha);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void drawQuad(const QRectF& rect, const MeterColor& color) {
    const float* c = color.components();
    drawQuad(rect, c[0], c[1], c[2], c[3]);
}

} // namespace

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

    _context = EglContext::create();
    if (_context && _context->makeCurrent() && _createFramebuffer())
        _setupView();
}

QSize GLLevelMeter::layerPixelSize() const {
    const qreal scale = devicePixelRatioF();
    return QSize(static_cast<int>(std::lround(_frame.width() * scale)),
                 static_cast<int>(std::lround(_frame.height() * scale)));
}

bool GLLevelMeter::_createFramebuffer() {
    const auto& gl = _context->fbo();
    gl.glGenFramebuffersOES(1, &_viewFramebuffer);
    gl.glGenRenderbuffersOES(1, &_viewRenderbuffer);
    gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, _viewFramebuffer);
    gl.glBindRenderbufferOES(GL_RENDERBUFFER_OES, _viewRenderbuffer);

    const QSize pixels = layerPixelSize();
    _context->renderbufferStorage(pixels.width(), pixels.height());
    gl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES,
                                    GL_RENDERBUFFER_OES, _viewRenderbuffer);
    gl.glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_OES,
                                       &_backingWidth);
    gl.glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_HEIGHT_OES,
                                       &_backingHeight);

    const GLenum status = gl.glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
    _framebufferComplete = status == GL_FRAMEBUFFER_COMPLETE_OES;
    if (!_framebufferComplete) {
        platformLog("failed to make complete framebuffer object %x", status);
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
    glViewport(0, 0, _backingWidth, _backingHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(0.0f, static_cast<GLfloat>(_backingWidth), 0.0f, static_cast<GLfloat>(_backingHeight),
             -1.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void GLLevelMeter::_drawView() {
    if (_viewFramebuffer == 0)
        return;
    if (!_context->makeCurrent())
        return;
    _context->fbo().glBindFramebufferOES(GL_FRAMEBUFFER_OES, _viewFramebuffer);

    const bool drawable = _bgColor && _bgColor->numberOfComponents() == 4;
    if (drawable) {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPushMatrix();

        const auto backingWidth = static_cast<float>(_backingWidth);
        const auto backingHeight = static_cast<float>(_backingHeight);
        float barWidth;
        float barLength;
        glTranslatef(0.0f, backingHeight, 0.0f);
        if (_vertical) {
            // Bar coordinate 0 at the top edge, growing downward.
            glScalef(1.0f, -1.0f, 1.0f);
            barLength = backingHeight;
            barWidth = backingWidth;
        } else {
            glRotatef(-90.0f, 0.0f, 0.0f, 1.0f);
            barLength = backingWidth;
            barWidth = backingHeight;
        }

        if (_numLights > 0)
            drawLedBar(barWidth, barLength);
        else
            drawContinuousBar(barWidth, barLength);
        glPopMatrix();
    }

    glFlush();
    _context->fbo().glBindRenderbufferOES(GL_RENDERBUFFER_OES, _viewRenderbuffer);
    presentRenderbuffer();
}

bool GLLevelMeter::drawLedBar(float barWidth, float barLength) {
    const float lightLength = barLength / static_cast<float>(_numLights);
    const float d = gapInset(lightLength);
    const std::int64_t peak = peakLightIndex(_numLights);

    float lightMin = 0.0f;
    for (std::uint32_t i = 0; i < _numLights; ++i) {
        const float n = static_cast<float>(_numLights);
        const float lightMax = static_cast<float>(i + 1) / n;
        const float intensity =
            lightIntensity(static_cast<std::int64_t>(i) == peak, lightMin, lightMax);
        const MeterColor* color = colorForLight(lightMax);

        const float y = barLength * (static_cast<float>(i) / n);
        const float height =
            static_cast<float>(static_cast<double>(barLength) * (1.0 / static_cast<double>(n)));
        const QRectF lightRect = QRectF(0.0, y, barWidth, height).adjusted(d, d, -d, -d);

        if (color && color->numberOfComponents() != 4)
            return false;
        drawQuad(lightRect, *_bgColor);
        // Without thresholds a light has no colour and shows only its background.
        if (color) {
            float alpha = intensity * color->alpha();
            if (intensity > 0.0f && intensity < 1.0f && alpha > 0.8f)
                alpha = 0.8f;
            const float* c = color->components();
            drawQuad(lightRect, c[0], c[1], c[2], alpha);
        }
        lightMin = lightMax;
    }
    return true;
}

bool GLLevelMeter::drawContinuousBar(float barWidth, float barLength) {
    float prev = 0.0f;
    for (const LevelMeterColorThreshold& threshold : _colorThresholds) {
        if (threshold.color.numberOfComponents() != 4)
            return false;
        const float top = std::min(threshold.upperLevel, _level);
        drawQuad(QRectF(0.0, barLength * prev, barWidth, barLength * (top - prev)),
                 threshold.color);
        prev = top;
        if (_level < threshold.upperLevel)
            break;
    }
    return true;
}

void GLLevelMeter::presentRenderbuffer() {
    if (!_framebufferComplete || _backingWidth <= 0 || _backingHeight <= 0) {
        _presented = QImage();
        update();
        return;
    }
    if (_presented.width() != _backingWidth || _presented.height() != _backingHeight)
        _presented = QImage(_backingWidth, _backingHeight, QImage::Format_RGBA8888_Premultiplied);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, _backingWidth, _backingHeight, GL_RGBA, GL_UNSIGNED_BYTE, _presented.bits());

    // GL rows run bottom to top; the image's run top to bottom.
    const auto rowBytes = static_cast<std::size_t>(_presented.bytesPerLine());
    _rowScratch.resize(rowBytes);
    for (int top = 0, bottom = _backingHeight - 1; top < bottom; ++top, --bottom) {
        uchar* a = _presented.scanLine(top);
        uchar* b = _presented.scanLine(bottom);
        std::memcpy(_rowScratch.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, _rowScratch.data(), rowBytes);
    }

    // The drawable keeps no backing between frames: a frame that draws nothing shows nothing.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    update();
}

void GLLevelMeter::setNeedsDisplay() {
    _drawView();
}

void GLLevelMeter::drawRect(const QRectF&) {
    _drawView();
}

void GLLevelMeter::layoutSubviews() {
    if (!_context || !_context->makeCurrent())
        return;
    _destroyFramebuffer();
    _createFramebuffer();
    _drawView();
}

void GLLevelMeter::resizeEvent(QResizeEvent* event) {
    LevelMeter::resizeEvent(event);
    layoutSubviews();
}

void GLLevelMeter::paintEvent(QPaintEvent*) {
    if (_presented.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QRectF(rect()), _presented);
}

} // namespace tavrel
