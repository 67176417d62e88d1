/*
 * Tests the painted LevelMeter widget by rendering it with renderWidget and reading single pixels
 * at light centres, edges and gaps. Each test builds a fresh meter from a frame, sets lights,
 * levels, thresholds or colours, renders, and compares channels within a small tolerance. With 30
 * lights on the bars used here, each light is 10 pixels long, so light i centres at i*10+5 along
 * the bar.
 */
#include "meters/LevelMeter.h"
#include "MeterTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using meters_test::kHorizontal;
using meters_test::kVertical;
using meters_test::pixelAt;
using meters_test::renderWidget;
using meters_test::Rgba;
using tavrel::LevelMeter;
using tavrel::LevelMeterColorThreshold;
using tavrel::MeterColor;

namespace {

const Rgba kGreen{0, 255, 0, 255};
const Rgba kYellow{255, 255, 0, 255};
const Rgba kRed{255, 0, 0, 255};

// Vertical bars count lights from the bottom: light 0 at along 5 lands on row 300-5-1 = 294, while
// horizontal bars count from the left edge.
QPoint lightCentre(const LevelMeter& meter, int light) {
    const int along = light * 10 + 5;
    return meter.isVertical() ? QPoint(10, 300 - along - 1) : QPoint(along, 10);
}

Rgba lightPixel(LevelMeter& meter, const QImage& image, int light) {
    const QPoint p = lightCentre(meter, light);
    return pixelAt(image, p.x(), p.y());
}

// The default bands end at 0.25, 0.8 and 1.0; with 30 lights, light 7 (0.233 to 0.267) already
// crosses 0.25 and is yellow, and light 23, which ends at 0.8, is red.
Rgba defaultBand(int light) {
    return light <= 6 ? kGreen : light <= 22 ? kYellow : kRed;
}

// Tolerance 2 by default absorbs rounding of fractional alphas such as 0.6 x 255 = 153.
void expectColour(const Rgba& actual, const Rgba& expected, int tolerance = 2) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.a, expected.a, tolerance);
}

} // namespace

// Orientation follows the frame's shape: only a frame taller than it is wide is vertical, so the
// square one is horizontal.
TEST(LevelMeter, DefaultsAndOrientationFromFrame) {
    LevelMeter wide(QRectF(0, 0, 100, 10));
    LevelMeter tall(QRectF(0, 0, 10, 100));
    LevelMeter square(QRectF(0, 0, 50, 50));
    EXPECT_FALSE(wide.isVertical());
    EXPECT_TRUE(tall.isVertical());
    EXPECT_FALSE(square.isVertical());

    EXPECT_EQ(wide.numLights(), 0u);
    EXPECT_EQ(wide.level(), 0.0f);
    EXPECT_EQ(wide.peakLevel(), 0.0f);
    EXPECT_TRUE(wide.variableLightIntensity());
    EXPECT_EQ(wide.bgColor(), MeterColor::rgba(0, 0, 0, 0.6f));
    EXPECT_EQ(wide.borderColor(), MeterColor::rgba(0, 0, 0, 1));
    std::uint32_t count = 0;
    const LevelMeterColorThreshold* t = wide.colorThresholds(&count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(t[0].upperLevel, 0.25f);
    EXPECT_EQ(t[0].color, MeterColor::rgba(0, 1, 0, 1));
    EXPECT_EQ(t[1].upperLevel, 0.8f);
    EXPECT_EQ(t[1].color, MeterColor::rgba(1, 1, 0, 1));
    EXPECT_EQ(t[2].upperLevel, 1.0f);
    EXPECT_EQ(t[2].color, MeterColor::rgba(1, 0, 0, 1));
}

TEST(LevelMeter, EveryLightTakesItsBandColourInBothOrientations) {
    for (const QRectF& frame : {kHorizontal, kVertical}) {
        LevelMeter meter(frame);
        SCOPED_TRACE(meter.isVertical() ? "vertical" : "horizontal");
        meter.setNumLights(30);
        meter.setLevel(1.0f);
        const QImage image = renderWidget(meter);
        for (int i = 0; i < 30; ++i) {
            SCOPED_TRACE(i);
            expectColour(lightPixel(meter, image, i), defaultBand(i));
        }
    }
}

// With the level at 0, every light shows only its background and outline.
TEST(LevelMeter, UnlitLightsShowBackgroundOutlineAndGaps) {
    LevelMeter meter(kHorizontal);
    meter.setNumLights(30);
    const QImage image = renderWidget(meter);
    // Light 0 spans x 1..9 (inset 1): black at 0.6 inside, an opaque black outline on its edge,
    // and nothing in the gap to light 1.
    expectColour(pixelAt(image, 5, 10), {0, 0, 0, 153});
    expectColour(pixelAt(image, 1, 10), {0, 0, 0, 255});
    expectColour(pixelAt(image, 5, 1), {0, 0, 0, 255});
    // Light 0 ends at x 9, so x 10 is in the gap; row 0 is outside the inset across the bar.
    EXPECT_EQ(pixelAt(image, 10, 10).a, 0);
    EXPECT_EQ(pixelAt(image, 5, 0).a, 0);
}

// Background and border are removed so that any alpha measured comes from the lit colour alone.
TEST(LevelMeter, LightIntensityAndPeak) {
    struct Case {
        const char* name;
        float level;
        float peak;
        bool variable;
        std::vector<std::pair<int, int>> lightAlpha;
    };
    // Level 0.51 puts light 15 (0.5 to 0.533) 0.3 of the way lit, so its alpha becomes 0.3 x 255,
    // about 77; with fixed intensity the same light is fully opaque. A peak past 1 clamps to light
    // 29, and the peak light keeps its own band's colour (yellow at light 18) apart from the
    // level's lights.
    const Case cases[] = {
        {"level on a light's lower bound", 0.5f, 0, true, {{14, 255}, {15, 0}}},
        {"partly lit light's alpha replaced", 0.51f, 0, true, {{14, 255}, {15, 77}, {16, 0}}},
        {"fixed intensity lights fully", 0.51f, 0, false, {{15, 255}, {16, 0}}},
        {"tiny peak marks light 0", 0, 0.01f, true, {{0, 255}, {1, 0}}},
        {"peak above 1 marks the last light", 0, 1.5f, true, {{28, 0}, {29, 255}}},
        {"peak in its own band", 0.2f, 0.6f, true, {{5, 255}, {6, 0}, {17, 0}, {18, 255}}},
        {"level above 1 fills all", 1.2f, 0, true, {{0, 255}, {29, 255}}},
        {"level and peak below 0", -0.5f, -1, true, {{0, 0}, {29, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelMeter meter(kHorizontal);
        meter.setBgColor(std::nullopt);
        meter.setBorderColor(std::nullopt);
        meter.setNumLights(30);
        meter.setLevel(c.level);
        meter.setPeakLevel(c.peak);
        meter.setVariableLightIntensity(c.variable);
        const QImage image = renderWidget(meter);
        for (const auto& [light, alpha] : c.lightAlpha) {
            SCOPED_TRACE(light);
            const Rgba p = lightPixel(meter, image, light);
            EXPECT_NEAR(p.a, alpha, 2);
            if (alpha > 0) {
                Rgba expected = defaultBand(light);
                expected.a = alpha;
                expectColour(p, expected, 4);
            }
        }
    }
}

TEST(LevelMeter, GapInsetFollowsLightLength) {
    struct Case {
        qreal barLength; // ten lights
        int edgeAlpha;   // across the bar, at the light's first and last row
    };
    // Light lengths of 3.9, 4 and 8 pixels: the inset across the bar grows from none, to half a
    // pixel (alpha 128), to a whole pixel (alpha 0) on the first and last rows.
    for (const Case& c : {Case{39, 255}, Case{40, 128}, Case{80, 0}}) {
        SCOPED_TRACE(c.barLength / 10);
        LevelMeter meter(QRectF(0, 0, c.barLength, 10));
        meter.setBgColor(std::nullopt);
        meter.setBorderColor(std::nullopt);
        meter.setNumLights(10);
        meter.setLevel(1.0f);
        const QImage image = renderWidget(meter);
        // Half a light length, the centre of light 0: 39/20 truncates to 1, 40/20 is 2 and 80/20
        // is 4.
        const int x = static_cast<int>(c.barLength / 20);
        EXPECT_NEAR(pixelAt(image, x, 0).a, c.edgeAlpha, 2);
        EXPECT_NEAR(pixelAt(image, x, 9).a, c.edgeAlpha, 2);
        EXPECT_EQ(pixelAt(image, x, 5).a, 255);
    }
}

// With no lights the level fills one continuous bar coloured by band along its length; x 30, 120
// and 210 sit at 0.1, 0.4 and 0.7 of the bar.
TEST(LevelMeter, ContinuousBarWithoutLights) {
    LevelMeter meter(kHorizontal);
    meter.setLevel(0.5f);
    meter.setPeakLevel(0.9f);
    QImage image = renderWidget(meter);
    expectColour(pixelAt(image, 30, 10), kGreen);
    expectColour(pixelAt(image, 120, 10), kYellow);
    expectColour(pixelAt(image, 210, 10), {0, 0, 0, 153});
    expectColour(pixelAt(image, 270, 10), {0, 0, 0, 153}); // no peak in this mode
    expectColour(pixelAt(image, 0, 10), {0, 0, 0, 255});   // outline

    meter.setLevel(1.5f);
    image = renderWidget(meter);
    // A level above 1 fills to the end in the last band's colour.
    expectColour(pixelAt(image, 290, 10), kRed);
}

// The stored thresholds are a sorted copy: changing the given array afterwards has no effect, and
// the entry for 0.5 moves ahead of the one for 1.0.
TEST(LevelMeter, ThresholdsAreCopiedAndSorted) {
    LevelMeter meter(kHorizontal);
    LevelMeterColorThreshold given[] = {{1.0f, MeterColor::rgba(0, 0, 1, 1)},
                                        {0.5f, MeterColor::rgba(1, 1, 1, 1)}};
    meter.setColorThresholds(given, 2);
    given[0].upperLevel = 0.1f;
    given[1].color = MeterColor::rgba(1, 0, 0, 1);

    std::uint32_t count = 0;
    const LevelMeterColorThreshold* stored = meter.colorThresholds(&count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(stored[0].upperLevel, 0.5f);
    EXPECT_EQ(stored[0].color, MeterColor::rgba(1, 1, 1, 1));
    EXPECT_EQ(stored[1].upperLevel, 1.0f);
    EXPECT_EQ(stored[1].color, MeterColor::rgba(0, 0, 1, 1));

    meter.setNumLights(30);
    meter.setLevel(1.0f);
    QImage image = renderWidget(meter);
    expectColour(lightPixel(meter, image, 13), {255, 255, 255, 255});
    expectColour(lightPixel(meter, image, 14), {0, 0, 255, 255}); // upper bound 0.5: next band

    const LevelMeterColorThreshold single{0.3f, MeterColor::rgba(1, 0, 1, 1)};
    meter.setColorThresholds(&single, 1);
    image = renderWidget(meter);
    // A single band colours every light, even lights past its 0.3 bound.
    for (int i : {0, 15, 29})
        expectColour(lightPixel(meter, image, i), {255, 0, 255, 255});

    // An empty list leaves only the lights' backgrounds.
    meter.setColorThresholds(nullptr, 0);
    image = renderWidget(meter);
    expectColour(lightPixel(meter, image, 15), {0, 0, 0, 153});
}
