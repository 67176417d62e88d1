#include "meters/GLLevelMeter.h"
#include "MeterTestSupport.h"
#include "meters/EglContext.h"

#include <QCoreApplication>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using meters_test::kHorizontal;
using meters_test::kVertical;
using meters_test::renderWidget;
using tavrel::GLLevelMeter;
using tavrel::LevelMeterColorThreshold;
using tavrel::MeterColor;

namespace {

// Premultiplied channels as presented: what the frame buffer held.
struct Raw {
    int r, g, b, a;
};
Raw rawAt(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
}

// Light 0 at the left edge, or at the top edge of a vertical bar.
QPoint lightCentre(const GLLevelMeter& meter, int light) {
    const int along = light * 10 + 5;
    return meter.isVertical() ? QPoint(10, along) : QPoint(along, 10);
}

Raw lightPixel(const GLLevelMeter& meter, const QImage& image, int light) {
    const QPoint p = lightCentre(meter, light);
    return rawAt(image, p.x(), p.y());
}

void expectRaw(const Raw& actual, const Raw& expected, int tolerance = 1) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.a, expected.a, tolerance);
}

// Black at 0.6 blended onto the cleared buffer: alpha 0.6 x 0.6.
const Raw kUnlit{0, 0, 0, 92};

class GLLevelMeterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GLLevelMeter probe(QRectF(0, 0, 10, 10));
        if (!probe.ensureContext())
            GTEST_FAIL() << "no OpenGL ES 1.1 context on the surfaceless EGL platform";
    }
};

} // namespace

TEST_F(GLLevelMeterTest, OwnDefaults) {
    GLLevelMeter meter(kVertical);
    EXPECT_TRUE(meter.isVertical());
    EXPECT_EQ(meter.numLights(), 0u);
    EXPECT_EQ(meter.bgColor(), MeterColor::rgba(0, 0, 0, 0.6f));
    EXPECT_FALSE(meter.hasContext()); // made on first need, not with the widget
    ASSERT_TRUE(meter.ensureContext());
    EXPECT_EQ(meter.backingWidth(), 20);
    EXPECT_EQ(meter.backingHeight(), 300);
    std::uint32_t count = 0;
    const LevelMeterColorThreshold* t = meter.colorThresholds(&count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(t[0].upperLevel, 0.6f);
    EXPECT_EQ(t[1].upperLevel, 0.9f);
    EXPECT_EQ(t[2].upperLevel, 1.0f);
}

TEST_F(GLLevelMeterTest, EveryLightTakesItsBandColourInBothOrientations) {
    for (const QRectF& frame : {kHorizontal, kVertical}) {
        GLLevelMeter meter(frame);
        SCOPED_TRACE(meter.isVertical() ? "vertical" : "horizontal");
        meter.setNumLights(30);
        meter.setLevel(1.0f);
        meter.setNeedsDisplay();
        const QImage image = renderWidget(meter);
        for (int i = 0; i < 30; ++i) {
            SCOPED_TRACE(i);
            const Raw expected = i <= 16   ? Raw{0, 255, 0, 255}
                                 : i <= 25 ? Raw{255, 255, 0, 255}
                                           : Raw{255, 0, 0, 255};
            expectRaw(lightPixel(meter, image, i), expected);
        }
        // The gap between lights 0 and 1 is left clear (10 along the bar, 10 across it).
        EXPECT_EQ(rawAt(image, 10, 10).a, 0);
    }
}

TEST_F(GLLevelMeterTest, PartlyLitAlphaIsCappedAndPeakIsFull) {
    struct Case {
        const char* name;
        float intensity; // of light 10 (green)
        int green;
    };
    const Case cases[] = {{"capped", 0.95f, 204}, {"full", 1.0f, 255}, {"half", 0.5f, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GLLevelMeter meter(kHorizontal);
        meter.setNumLights(30);
        const float lightMin = 10.0f / 30.0f;
        const float lightMax = 11.0f / 30.0f;
        meter.setLevel(lightMin + c.intensity * (lightMax - lightMin));
        meter.setNeedsDisplay();
        const QImage image = renderWidget(meter);
        EXPECT_NEAR(lightPixel(meter, image, 10).g, c.green, 1);
        expectRaw(lightPixel(meter, image, 9), {0, 255, 0, 255});
        expectRaw(lightPixel(meter, image, 11), kUnlit);
    }

    // The peak light is drawn full in its own band's colour, whatever the level.
    GLLevelMeter meter(kHorizontal);
    meter.setNumLights(30);
    meter.setPeakLevel(0.01f);
    meter.setNeedsDisplay();
    QImage image = renderWidget(meter);
    expectRaw(lightPixel(meter, image, 0), {0, 255, 0, 255});
    expectRaw(lightPixel(meter, image, 1), kUnlit);
    meter.setPeakLevel(0.95f);
    meter.setNeedsDisplay();
    image = renderWidget(meter);
    expectRaw(lightPixel(meter, image, 0), kUnlit);
    expectRaw(lightPixel(meter, image, 28), {255, 0, 0, 255});
}

TEST_F(GLLevelMeterTest, BorderNeverShowsAndGreyBackgroundEmptiesTheFrame) {
    GLLevelMeter meter(kHorizontal);
    meter.setNumLights(30);
    meter.setLevel(1.0f);
    meter.setBorderColor(MeterColor::rgba(1, 0, 1, 1));
    meter.setNeedsDisplay();
    QImage image = renderWidget(meter);
    // Light 0 spans x 1..9: its edge shows the light, not the border.
    expectRaw(rawAt(image, 1, 10), {0, 255, 0, 255});
    EXPECT_EQ(rawAt(image, 0, 10).a, 0);

    meter.setBgColor(MeterColor::grey(0.0f, 0.6f));
    meter.setNeedsDisplay();
    image = renderWidget(meter);
    bool empty = true;
    for (int y = 0; y < image.height() && empty; ++y)
        for (int x = 0; x < image.width() && empty; ++x)
            empty = image.pixel(x, y) == 0;
    EXPECT_TRUE(empty);
}

TEST_F(GLLevelMeterTest, ContinuousBarHasNoBackground) {
    GLLevelMeter meter(kHorizontal);
    meter.setLevel(0.75f);
    meter.setPeakLevel(0.95f);
    meter.setNeedsDisplay();
    const QImage image = renderWidget(meter);
    expectRaw(rawAt(image, 30, 10), {0, 255, 0, 255});
    expectRaw(rawAt(image, 200, 10), {255, 255, 0, 255});
    EXPECT_EQ(rawAt(image, 240, 10).a, 0);
    EXPECT_EQ(rawAt(image, 290, 10).a, 0);
}

TEST_F(GLLevelMeterTest, GrowingRebuildsBuffersButKeepsTheFirstProjection) {
    GLLevelMeter meter(QRectF(0, 0, 100, 20));
    meter.setNumLights(10);
    meter.setLevel(1.0f);
    meter.show();
    meter.setFrame(QRectF(0, 0, 200, 20));
    meter.setNeedsDisplay(); // the buffers are made now, after the growth
    EXPECT_EQ(meter.backingWidth(), 200);
    EXPECT_EQ(meter.backingHeight(), 20);
    const QImage image = renderWidget(meter);
    ASSERT_EQ(image.width(), 200);
    // The lights are laid out along the new 200 pixels, 20 each, but the projection and the
    // viewport still cover the first 100: lights 0 to 4 show there and nothing beyond.
    expectRaw(rawAt(image, 5, 10), {0, 255, 0, 255});
    EXPECT_EQ(rawAt(image, 20, 10).a, 0); // the gap between lights 0 and 1
    expectRaw(rawAt(image, 95, 10), {0, 255, 0, 255});
    EXPECT_EQ(rawAt(image, 105, 10).a, 0);
    EXPECT_EQ(rawAt(image, 195, 10).a, 0);
}

// A frame where a few lights changed is read back in part; it must equal the whole frame drawn
// afresh, in both orientations and wherever the change falls.
TEST_F(GLLevelMeterTest, APartFrameEqualsTheWholeFrame) {
    struct Step {
        float level, peak;
    };
    const Step steps[] = {{0.5f, 0.7f},   {0.52f, 0.7f}, {0.47f, 0.9f}, {0.1f, 0.12f},
                          {0.93f, 0.95f}, {0.9f, 0.3f},  {0.0f, 0.0f}};
    // Lights of a whole number of pixels, and lights whose edges fall inside pixels; see-through
    // and composited over a backdrop.
    for (const QRectF& frame :
         {kHorizontal, kVertical, QRectF(0, 0, 287, 20), QRectF(0, 0, 20, 211)})
        for (const std::optional<QColor>& backdrop :
             {std::optional<QColor>(), std::optional<QColor>(QColor(29, 31, 36))}) {
            GLLevelMeter meter(frame);
            SCOPED_TRACE(meter.isVertical() ? "vertical" : "horizontal");
            SCOPED_TRACE(backdrop ? "on a backdrop" : "see-through");
            meter.setNumLights(30);
            meter.setBackdrop(backdrop);
            for (const Step& step : steps) {
                SCOPED_TRACE(step.level);
                meter.setLevel(step.level);
                meter.setPeakLevel(step.peak);
                ASSERT_TRUE(meter.prepareFrame());
                EXPECT_FALSE(meter.prepareFrame()); // the same values again: nothing to draw
                GLLevelMeter fresh(frame);
                fresh.setNumLights(30);
                fresh.setBackdrop(backdrop);
                fresh.setLevel(step.level);
                fresh.setPeakLevel(step.peak);
                fresh.drawRect(QRectF());
                EXPECT_EQ(meter.presentedImage(), fresh.presentedImage());
            }
        }
}

// Over a backdrop the buffer holds the finished picture: the see-through frame composited onto
// that colour, for lights and for a continuous bar in colours that are not opaque.
TEST_F(GLLevelMeterTest, ABackdropFrameIsTheSeeThroughFrameComposited) {
    const QColor backdrop(29, 31, 36);
    const LevelMeterColorThreshold bands[] = {{0.5f, MeterColor::rgba(0.2f, 0.9f, 0.3f, 0.5f)},
                                              {1.0f, MeterColor::rgba(1.0f, 0.4f, 0.1f, 0.8f)}};
    for (const std::uint32_t lights : {30u, 0u}) {
        SCOPED_TRACE(lights ? "lights" : "continuous");
        auto frame = [&](const std::optional<QColor>& under) {
            GLLevelMeter meter(kHorizontal);
            meter.setNumLights(lights);
            meter.setColorThresholds(bands, 2);
            meter.setBackdrop(under);
            meter.setLevel(0.7f);
            meter.setPeakLevel(0.9f);
            meter.drawRect(QRectF());
            return meter.presentedImage();
        };
        const QImage seeThrough = frame(std::nullopt);
        const QImage onBackdrop = frame(backdrop);
        ASSERT_EQ(onBackdrop.format(), QImage::Format_RGB32);
        QImage expected(seeThrough.size(), QImage::Format_RGB32);
        expected.fill(backdrop);
        QPainter(&expected).drawImage(0, 0, seeThrough);
        ASSERT_EQ(onBackdrop.size(), expected.size());
        int worst = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb a = onBackdrop.pixel(x, y), b = expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, 1);
        // Both bands show, and past the level the backdrop (under the unlit lights' shade).
        EXPECT_NE(onBackdrop.pixelColor(25, 10), backdrop);
        EXPECT_NE(onBackdrop.pixelColor(205, 10), onBackdrop.pixelColor(25, 10));
        if (lights == 0) {
            EXPECT_EQ(onBackdrop.pixelColor(295, 10), backdrop);
        }
    }
}

// What GL itself makes of a light: the background blended over the cleared buffer, then the
// light's colour at `alpha` over that, in a 1x1 buffer of a context of the test's own.
class GLBlend {
  public:
    GLBlend() : context_(tavrel::EglContext::create()) {
        if (!context_ || !context_->makeCurrent())
            return;
        context_->createColourBuffer(1, 1);
        glViewport(0, 0, 1, 1);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnableClientState(GL_VERTEX_ARRAY);
    }

    Raw operator()(const MeterColor& background, const MeterColor& light, float alpha) {
        if (!context_ || !context_->makeCurrent()) {
            ADD_FAILURE() << "no context for the reference";
            return {};
        }
        static const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glVertexPointer(2, GL_FLOAT, 0, quad);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        const float* b = background.components();
        glColor4f(b[0], b[1], b[2], b[3]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        const float* c = light.components();
        glColor4f(c[0], c[1], c[2], alpha);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        GLubyte pixel[4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return {pixel[0], pixel[1], pixel[2], pixel[3]};
    }

  private:
    std::unique_ptr<tavrel::EglContext> context_;
};

// The bar composites each light itself and draws it unblended over whatever the buffer held;
// the result must be what GL's blending makes of the background and the light, whole frames
// and changed parts alike.
TEST_F(GLLevelMeterTest, CompositedLightsMatchGLBlending) {
    const MeterColor backgrounds[] = {
        MeterColor::rgba(0, 0, 0, 0.6f), MeterColor::rgba(0.2f, 0.4f, 0.9f, 0.35f),
        MeterColor::rgba(0.39f, 0.44f, 0.57f, 0), MeterColor::rgba(1, 1, 1, 1)};
    const MeterColor lights[] = {MeterColor::rgba(0, 1, 0, 1),
                                 MeterColor::rgba(1, 0.5f, 0.25f, 0.7f)};
    const float intensities[] = {0.0f, 0.3f, 0.5f, 0.95f, 1.0f};
    GLBlend blendedByGL;
    for (const MeterColor& background : backgrounds) {
        for (const MeterColor& light : lights) {
            for (const float intensity : intensities) {
                SCOPED_TRACE(::testing::Message()
                             << "background alpha " << background.alpha() << ", light alpha "
                             << light.alpha() << ", intensity " << intensity);
                GLLevelMeter meter(kHorizontal);
                meter.setNumLights(30);
                meter.setBgColor(background);
                const LevelMeterColorThreshold band{1.0f, light};
                meter.setColorThresholds(&band, 1);
                // A whole frame first, then light 10 changes: a part drawn over the old pixels.
                meter.setLevel(1.0f);
                ASSERT_TRUE(meter.prepareFrame());
                meter.setLevel((10.0f + intensity) / 30.0f);
                ASSERT_TRUE(meter.prepareFrame());
                const QImage& image = meter.presentedImage();
                // Partly lit lights are capped at 0.8.
                float alpha = intensity * light.alpha();
                if (intensity > 0.0f && intensity < 1.0f)
                    alpha = std::min(alpha, 0.8f);
                expectRaw(lightPixel(meter, image, 10), blendedByGL(background, light, alpha));
                expectRaw(lightPixel(meter, image, 9),
                          blendedByGL(background, light, light.alpha()));
                expectRaw(lightPixel(meter, image, 11), blendedByGL(background, light, 0.0f));
            }
        }
    }
}

// A shown bar keeps its first paint free of EGL: the context and its frame come right after.
TEST_F(GLLevelMeterTest, TheContextIsMadeAfterTheFirstPaint) {
    QWidget window;
    window.resize(120, 40);
    auto* meter = new GLLevelMeter(QRectF(10, 10, 100, 20), &window);
    meter->setNumLights(10);
    meter->setLevel(1.0f);
    window.show();
    EXPECT_FALSE(meter->hasContext());
    for (int pass = 0; pass < 100 && meter->presentedImage().isNull(); ++pass)
        QCoreApplication::processEvents();
    EXPECT_TRUE(meter->hasContext());
    ASSERT_FALSE(meter->presentedImage().isNull());
    expectRaw(rawAt(meter->presentedImage(), 5, 10), {0, 255, 0, 255});
}

TEST(GLLevelMeterWithoutContext, DrawsNothingAndSurvives) {
    ::setenv(tavrel::EglContext::kDisableVariable, "1", 1);
    {
        GLLevelMeter meter(kHorizontal);
        EXPECT_FALSE(meter.ensureContext());
        meter.setNumLights(30);
        meter.setLevel(1.0f);
        meter.setNeedsDisplay();
        meter.layoutSubviews();
        meter.show();
        meter.setFrame(QRectF(0, 0, 150, 30));
        const QImage image = renderWidget(meter);
        EXPECT_TRUE(meter.presentedImage().isNull());
        EXPECT_EQ(image.pixel(10, 10), 0u);
    }
    ::unsetenv(tavrel::EglContext::kDisableVariable);
}

TEST(GLLevelMeterWithoutContext, IncompleteFramebufferIsLoggedAndShowsNothing) {
    testing::internal::CaptureStderr();
    GLLevelMeter meter(QRectF(0, 0, 0, 0));
    meter.setNumLights(30);
    meter.setLevel(1.0f);
    meter.setNeedsDisplay();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("failed to make complete framebuffer object"), std::string::npos) << log;
    EXPECT_TRUE(meter.presentedImage().isNull());
}
