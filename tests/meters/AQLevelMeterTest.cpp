/*
 * Tests the meter container that gives each channel of an audio queue a bar and refreshes them
 * from the main run loop, using a stepped virtual input device and a manual run loop so that both
 * audio and time move only when a test advances them. The fixture makes the manual loop the main
 * one and installs a two-channel virtual device playing a half-scale tone. Each test then builds
 * input queues that hand their buffers straight back and binds them to a meter with setAq. From
 * there it checks bar layout, levels read per tick, painting only changed frames, opaque painting
 * over a backdrop, fall-off after detaching, logging of failed readings, and the refresh period.
 */
#include "meters/AQLevelMeter.h"
#include "MeterTestSupport.h"
#include "meters/GLLevelMeter.h"
#include "platform/audio/LinearPCM.h"

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "platform/runloop/ManualRunLoop.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QPaintEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tavrel::AQLevelMeter;
using tavrel::GLLevelMeter;
using tavrel::LevelMeter;
using tavrel::ManualRunLoop;
using tavrel::MeterColor;
using tavrel::MeterTable;

namespace {

// The period is a 32-bit float, a hair over 1/30 s; each step passes exactly one tick.
constexpr double kTick = static_cast<double>(1.0f / 30.0f) + 1e-7;

// Hands each filled buffer straight back to the queue, so the input queue keeps recording for as
// long as the device is advanced.
void requeue(void*, AudioQueueRef queue, AudioQueueBufferRef buffer, const AudioTimeStamp*, UInt32,
             const AudioStreamPacketDescription*) {
    AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr);
}

// Moves on one character past each match, so overlapping matches are counted too: "aa" occurs
// twice in "aaa".
int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// A stepped virtual device playing a tone, and the main loop on a stepped clock.
class AQLevelMeterTest : public ::testing::Test {
  protected:
    // With the manual loop as the main one, meter timers fire only on loop_.advance. The stepped
    // device produces audio only on advanceSeconds, so a test controls both clocks.
    void SetUp() override {
        tavrel::RunLoop::setMain(&loop_);
        tavrel::VirtualAudioConfig config;
        config.clock = tavrel::VirtualAudioConfig::Clock::Stepped;
        config.inputChannels = 2;
        config.toneAmplitude = 0.5;
        device_ = &tavrel::AudioBackend::installVirtual(config);
    }

    // Queues are disposed before the main loop is cleared.
    void TearDown() override {
        for (AudioQueueRef q : queues_)
            AudioQueueDispose(q, true);
        tavrel::RunLoop::setMain(nullptr);
    }

    // A 16-bit input queue with `channels` channels; started ones have run a tenth of a second.
    AudioQueueRef inputQueue(UInt32 channels, bool start) {
        const AudioStreamBasicDescription format =
            tavrel::LinearPCM::describe(44100, channels, 16, false, false);
        AudioQueueRef q = nullptr;
        EXPECT_EQ(AudioQueueNewInput(&format, requeue, nullptr, nullptr, nullptr, 0, &q), 0);
        queues_.push_back(q);
        // Three buffers of 1024 frames each are queued, so the callback always has buffers to
        // fill.
        for (int i = 0; i < 3; ++i) {
            AudioQueueBufferRef buffer = nullptr;
            EXPECT_EQ(AudioQueueAllocateBuffer(q, 1024 * format.mBytesPerFrame, &buffer), 0);
            EXPECT_EQ(AudioQueueEnqueueBuffer(q, buffer, 0, nullptr), 0);
        }
        if (start) {
            EXPECT_EQ(AudioQueueStart(q, nullptr), 0);
            // A started queue has had 0.1 s of device time, so it has level data by the first
            // tick.
            device_->advanceSeconds(0.1);
        }
        return q;
    }

    ManualRunLoop loop_;
    tavrel::VirtualAudioDevice* device_ = nullptr;
    std::vector<AudioQueueRef> queues_;
};

} // namespace

TEST(AQLevelMeterLayout, BarFramesFollowTheContainer) {
    ManualRunLoop loop;
    tavrel::RunLoop::setMain(&loop);
    struct Case {
        bool vertical;
        QRectF frame;
        std::vector<int> channels;
        std::vector<QRectF> bars;
    };
    // Two horizontal bars in a 30-point frame are 14 high, with the second starting at 16, leaving
    // a 2-point gap. In a 31-point frame each bar gets (31 − 2) / 2 = 14.5, and the second starts
    // at 16.5. Vertical bars split the width the same way.
    const Case cases[] = {
        {false, {0, 0, 300, 30}, {0, 1}, {{0, 0, 300, 14}, {0, 16, 300, 14}}},
        {false, {0, 0, 300, 30}, {0}, {{0, 0, 300, 30}}},
        {true, {0, 0, 30, 200}, {0, 1}, {{0, 0, 14, 200}, {16, 0, 14, 200}}},
        {false, {0, 0, 120, 31}, {0, 1}, {{0, 0, 120, 14.5}, {0, 16.5, 120, 14.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.width() << "x" << c.frame.height());
        AQLevelMeter meter(c.frame);
        // Without OpenGL the bars must not be GLLevelMeter instances, which the dynamic_cast below
        // checks.
        meter.setUseGL(false);
        meter.setVertical(c.vertical);
        meter.setBackgroundColor(MeterColor::rgba(0.39f, 0.44f, 0.57f, 0));
        meter.setChannelNumbers(c.channels);
        ASSERT_EQ(meter.subLevelMeters().size(), c.bars.size());
        for (std::size_t i = 0; i < c.bars.size(); ++i) {
            LevelMeter* bar = meter.subLevelMeters()[i];
            EXPECT_EQ(bar->frame(), c.bars[i]) << i;
            EXPECT_EQ(bar->parentWidget(), &meter);
            EXPECT_EQ(dynamic_cast<GLLevelMeter*>(bar), nullptr);
            EXPECT_EQ(bar->numLights(), 30u);
            EXPECT_EQ(bar->isVertical(), c.vertical);
            EXPECT_EQ(bar->bgColor(), MeterColor::rgba(0.39f, 0.44f, 0.57f, 0));
            EXPECT_EQ(bar->borderColor(), std::nullopt);
        }
    }

    // The OpenGL bars are the default; orientation changes wait for the next layout.
    AQLevelMeter meter(QRectF(0, 0, 300, 30));
    ASSERT_EQ(meter.subLevelMeters().size(), 1u);
    EXPECT_NE(dynamic_cast<GLLevelMeter*>(meter.subLevelMeters()[0]), nullptr);
    // The border colour reaches the bar at once, while vertical takes effect only on
    // layoutSubLevelMeters.
    meter.setVertical(true);
    EXPECT_FALSE(meter.subLevelMeters()[0]->isVertical());
    meter.setBorderColor(MeterColor::rgba(1, 0, 0, 1));
    EXPECT_EQ(meter.subLevelMeters()[0]->borderColor(), MeterColor::rgba(1, 0, 0, 1));
    meter.layoutSubLevelMeters();
    EXPECT_TRUE(meter.subLevelMeters()[0]->isVertical());
    EXPECT_EQ(meter.subLevelMeters()[0]->borderColor(), MeterColor::rgba(1, 0, 0, 1));
    // A later size change alone moves nothing.
    meter.setFrame(QRectF(0, 0, 100, 30));
    EXPECT_EQ(meter.subLevelMeters()[0]->frame(), QRectF(0, 0, 300, 30));

    // Made from a layout, the meter takes its size after construction: the bars follow once.
    QWidget screen;
    // The meter is made from a parent alone and gets its geometry later. Its bar takes that 280 ×
    // 30 size once, and a second setGeometry leaves the bar where it was.
    auto* fromLayout = new AQLevelMeter(&screen);
    fromLayout->setGeometry(20, 165, 280, 30);
    screen.show();
    ASSERT_EQ(fromLayout->subLevelMeters().size(), 1u);
    EXPECT_EQ(fromLayout->subLevelMeters()[0]->frame(), QRectF(0, 0, 280, 30));
    fromLayout->setGeometry(20, 165, 200, 30);
    EXPECT_EQ(fromLayout->subLevelMeters()[0]->frame(), QRectF(0, 0, 280, 30));
    // This test does not use the fixture, so it clears the main loop it set itself.
    tavrel::RunLoop::setMain(nullptr);
}

TEST_F(AQLevelMeterTest, StereoThenMonoQueue) {
    AQLevelMeter meter(QRectF(0, 0, 300, 30));
    meter.show(); // a hidden meter draws nothing
    // As the record screen sets it up; without a background the OpenGL bars draw nothing.
    const MeterColor clear = MeterColor::rgba(0.39f, 0.44f, 0.57f, 0);
    meter.setBackgroundColor(clear);
    meter.setBorderColor(clear);
    // Maps decibels to bar levels; the bars must show exactly what this table gives for the
    // queue's own readings.
    const MeterTable table;

    AudioQueueRef stereo = inputQueue(2, false);
    // Binding a stereo queue gives channels 0 and 1, two bars and a running refresh, even before
    // the queue starts.
    meter.setAq(stereo);
    EXPECT_EQ(meter.aq(), stereo);
    EXPECT_EQ(meter.channelNumbers(), (std::vector<int>{0, 1}));
    ASSERT_EQ(meter.subLevelMeters().size(), 2u);
    EXPECT_TRUE(meter.isRefreshing());
    ASSERT_EQ(AudioQueueStart(stereo, nullptr), 0);
    device_->advanceSeconds(0.1);

    // One tick makes the meter read the queue once. The test then reads the same property itself,
    // so both sides compare the same values.
    loop_.advance(kTick);
    AudioQueueLevelMeterState levels[2];
    UInt32 size = sizeof levels;
    ASSERT_EQ(AudioQueueGetProperty(stereo, kAudioQueueProperty_CurrentLevelMeterDB, levels, &size),
              0);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        LevelMeter* bar = meter.subLevelMeters()[static_cast<std::size_t>(ch)];
        EXPECT_GT(bar->level(), 0.3f); // a half-scale tone
        EXPECT_EQ(bar->level(), table.levelForDecibels(levels[ch].mAveragePower));
        EXPECT_EQ(bar->peakLevel(), table.levelForDecibels(levels[ch].mPeakPower));
        EXPECT_GT(bar->peakLevel(), bar->level());
    }
    // The bar shows it: its first light is lit green, its last one is not.
    auto* gl = dynamic_cast<GLLevelMeter*>(meter.subLevelMeters()[0]);
    ASSERT_NE(gl, nullptr);
    // A pixel near the bar's start must be opaque green, and one near its end must be fully
    // transparent.
    EXPECT_EQ(gl->presentedImage().pixel(5, 7), qRgba(0, 255, 0, 255));
    EXPECT_EQ(gl->presentedImage().pixel(295, 7), 0u);

    // Switching to a running mono queue rebuilds the bars as one bar across the whole frame.
    AudioQueueRef mono = inputQueue(1, true);
    meter.setAq(mono);
    device_->advanceSeconds(0.1);
    EXPECT_EQ(meter.channelNumbers(), (std::vector<int>{0}));
    ASSERT_EQ(meter.subLevelMeters().size(), 1u);
    EXPECT_EQ(meter.subLevelMeters()[0]->frame(), QRectF(0, 0, 300, 30));
    loop_.advance(kTick);
    EXPECT_GT(meter.subLevelMeters()[0]->level(), 0.3f);
    EXPECT_TRUE(meter.isRefreshing());
}

// Paint events a widget receives, with the region each covers.
class PaintLog : public QObject {
  public:
    std::vector<QRegion> regions;

  protected:
    // Records each paint region and returns the base class result, so the event still reaches the
    // widget and it paints as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return QObject::eventFilter(watched, event);
    }
};

// Only a frame that shows other pixels is drawn, and only the meter's rectangle is repainted.
TEST_F(AQLevelMeterTest, OnlyAChangedFrameIsDrawn) {
    for (const bool useGL : {false, true}) {
        SCOPED_TRACE(useGL ? "gl" : "led");
        QWidget window;
        window.resize(320, 100);
        auto* meter = new AQLevelMeter(QRectF(20, 35, 280, 30), &window);
        meter->setUseGL(useGL);
        const MeterColor clear = MeterColor::rgba(0.39f, 0.44f, 0.57f, 0);
        meter->setBackgroundColor(clear);
        meter->setBorderColor(clear);
        window.show();
        // Lets the initial show paints finish before any counting starts.
        QCoreApplication::processEvents();

        device_->setInput(tavrel::VirtualAudioConfig::Input::Silence);
        meter->setAq(inputQueue(2, true));
        LevelMeter* bar = meter->subLevelMeters()[0];
        auto* gl = dynamic_cast<GLLevelMeter*>(bar);
        PaintLog barPaints;
        PaintLog windowPaints;
        bar->installEventFilter(&barPaints);
        window.installEventFilter(&windowPaints);
        // The first frame after binding sets the baseline; the logs are cleared after it so only
        // later paints count.
        loop_.advance(kTick); // the first frame
        QCoreApplication::processEvents();
        barPaints.regions.clear();
        windowPaints.regions.clear();
        // The cache key identifies the image last presented; an unchanged key means no new frame
        // was read back.
        const qint64 presented = gl != nullptr ? gl->presentedImage().cacheKey() : 0;

        // Silence, tick after tick: the same pixels, so nothing is drawn or read back.
        for (int tick = 0; tick < 10; ++tick) {
            // Device time and loop time move together, one refresh period per step.
            device_->advanceSeconds(kTick);
            loop_.advance(kTick);
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(barPaints.regions.empty());
        EXPECT_TRUE(windowPaints.regions.empty());
        if (gl != nullptr) {
            EXPECT_EQ(gl->presentedImage().cacheKey(), presented);
        }

        // Sound: the bars change, and the repaint stays within the meter.
        device_->setInput(tavrel::VirtualAudioConfig::Input::Tone);
        device_->advanceSeconds(0.1);
        loop_.advance(kTick);
        QCoreApplication::processEvents();
        EXPECT_GT(bar->level(), 0.3f);
        EXPECT_FALSE(barPaints.regions.empty());
        // Every paint the window gets must lie inside the meter's rectangle.
        for (const QRegion& region : windowPaints.regions)
            EXPECT_TRUE(meter->geometry().contains(region.boundingRect()))
                << region.boundingRect().x() << "," << region.boundingRect().y() << " "
                << region.boundingRect().width() << "x" << region.boundingRect().height();
        if (gl != nullptr) {
            EXPECT_NE(gl->presentedImage().cacheKey(), presented);
        }

        // Hidden, nothing is drawn however the level moves; shown again, the bar catches up.
        window.hide();
        // Paints from showing the window earlier are cleared, so only paints while hidden would
        // count.
        barPaints.regions.clear();
        const qint64 beforeHiding = gl != nullptr ? gl->presentedImage().cacheKey() : 0;
        const float shownLevel = bar->level();
        device_->setInput(tavrel::VirtualAudioConfig::Input::Silence);
        device_->advanceSeconds(0.1);
        loop_.advance(kTick);
        QCoreApplication::processEvents();
        // The level still updates while hidden; only the drawing is held back.
        EXPECT_LT(bar->level(), shownLevel);
        EXPECT_TRUE(barPaints.regions.empty());
        if (gl != nullptr) {
            EXPECT_EQ(gl->presentedImage().cacheKey(), beforeHiding);
            window.show();
            QCoreApplication::processEvents();
            EXPECT_NE(gl->presentedImage().cacheKey(), beforeHiding);
        }
        // Detaches the queue before the window and meter go out of scope.
        meter->setAq(nullptr);
    }
}

// What the window's backing store holds: what the repaints actually put on screen.
QImage shownOnScreen(QWidget& window) {
    // The window's backing store is expected to paint into a QImage; the copy keeps later paints
    // from changing the returned picture.
    QPaintDevice* device = window.backingStore()->paintDevice();
    EXPECT_EQ(device->devType(), QInternal::Image);
    return static_cast<QImage*>(device)->copy();
}

// On a backdrop the bars are opaque: changed lights reach the screen painted by the bars alone,
// with the widgets behind left alone, and look as see-through bars over that colour do.
TEST_F(AQLevelMeterTest, BarsOnABackdropPaintThemselvesAlone) {
    const QColor backdrop(0x1d, 0x1f, 0x24);
    for (const bool useGL : {false, true}) {
        SCOPED_TRACE(useGL ? "gl" : "led");
        QWidget window;
        window.resize(320, 100);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, backdrop);
        window.setPalette(palette);
        auto* meter = new AQLevelMeter(QRectF(20, 35, 280, 30), &window);
        meter->setUseGL(useGL);
        const MeterColor clear = MeterColor::rgba(0.39f, 0.44f, 0.57f, 0);
        meter->setBackgroundColor(clear);
        meter->setBorderColor(clear);
        // With a backdrop set, the bars paint that colour under their lights themselves and need
        // no repaint of what lies behind.
        meter->setBackdrop(backdrop);
        window.show();
        QCoreApplication::processEvents();
        device_->setInput(tavrel::VirtualAudioConfig::Input::Silence);
        meter->setAq(inputQueue(2, true));
        loop_.advance(kTick);
        QCoreApplication::processEvents();

        PaintLog windowPaints;
        window.installEventFilter(&windowPaints);
        // One log per bar, so each bar is shown to have repainted on its own.
        std::vector<PaintLog> barPaints(meter->subLevelMeters().size());
        for (std::size_t i = 0; i < barPaints.size(); ++i)
            meter->subLevelMeters()[i]->installEventFilter(&barPaints[i]);
        // Sound: both bars change. Painted within the tick, not a turn of the loop later.
        device_->setInput(tavrel::VirtualAudioConfig::Input::Tone);
        device_->advanceSeconds(0.1);
        loop_.advance(kTick);
        // These paints must already be logged before processEvents runs, so they were made during
        // the tick.
        for (std::size_t i = 0; i < barPaints.size(); ++i)
            EXPECT_FALSE(barPaints[i].regions.empty()) << "bar " << i;
        QCoreApplication::processEvents();
        // The window itself gets no paint, so the widgets behind the meter were not redrawn.
        EXPECT_TRUE(windowPaints.regions.empty());

        const QRect area = meter->geometry();
        // Copies what is on screen now, before the backdrop is cleared.
        const QImage shown = shownOnScreen(window).copy(area);
        // The same bars see-through, over the window's own colour.
        meter->setBackdrop(std::nullopt);
        // With no backdrop the bars are drawn over the window's palette colour, which is the
        // backdrop colour, so both pictures must match pixel for pixel.
        const QImage seeThrough = window.grab(area).toImage().convertToFormat(shown.format());
        ASSERT_EQ(shown.size(), seeThrough.size());
        EXPECT_EQ(shown, seeThrough);
        // Lit lights and the backdrop both show: the picture is not all one colour.
        EXPECT_EQ(shown.pixelColor(area.width() - 3, 3), backdrop);
        EXPECT_NE(shown.pixelColor(4, 3), backdrop);
        meter->setAq(nullptr);
    }
}

TEST_F(AQLevelMeterTest, FallOffAfterDetaching) {
    struct Case {
        bool showsPeaks;
        double levelZeroAfter; // seconds
        double stopAfter;
    };
    // With peaks shown, level 0.8 is expected to reach zero after 0.8 / 0.8 = 1 s, and peak 0.9
    // after 0.9 / 0.7 ≈ 1.286 s, when the refresh stops. Without peaks the refresh stops when the
    // level reaches zero, after 1 s.
    for (const Case& c : {Case{true, 0.8 / 0.8, 0.9 / 0.7}, Case{false, 0.8 / 0.8, 0.8 / 0.8}}) {
        SCOPED_TRACE(c.showsPeaks);
        AQLevelMeter meter(QRectF(0, 0, 300, 30));
        meter.setUseGL(false);
        meter.setShowsPeaks(c.showsPeaks);
        meter.setAq(inputQueue(1, false));
        // Stderr is captured and discarded around these ticks, so any metering log stays out of
        // the test's output.
        testing::internal::CaptureStderr();
        loop_.advance(3 * kTick);
        testing::internal::GetCapturedStderr();

        meter.setAq(nullptr);
        // Detaching leaves the refresh running, so the bars can fall to zero.
        EXPECT_TRUE(meter.isRefreshing());
        LevelMeter* bar = meter.subLevelMeters()[0];
        bar->setLevel(0.8f);
        bar->setPeakLevel(0.9f);

        const double detached = loop_.now();
        double levelZero = -1;
        double stopped = -1;
        float lastPeak = bar->peakLevel();
        // At most 90 ticks, about 3 s; the loop stops at the first tick after which the meter no
        // longer refreshes.
        for (int tick = 0; tick < 90 && stopped < 0; ++tick) {
            lastPeak = bar->peakLevel();
            loop_.advance(kTick);
            if (levelZero < 0 && bar->level() == 0.0f)
                levelZero = loop_.now() - detached;
            if (!meter.isRefreshing())
                stopped = loop_.now() - detached;
        }
        // On the tick that reaches the time, or the next one when rounding leaves a crumb.
        EXPECT_GE(levelZero, c.levelZeroAfter - 1e-6);
        EXPECT_LT(levelZero, c.levelZeroAfter + 2 * kTick);
        EXPECT_GE(stopped, c.stopAfter - 1e-6);
        EXPECT_LT(stopped, c.stopAfter + 2 * kTick);
        // Once the fall-off ends, the meter leaves no timer on the loop.
        EXPECT_EQ(loop_.activeTimerCount(), 0u);
        if (c.showsPeaks) {
            EXPECT_GT(lastPeak, 0.0f); // still running on the tick before
            EXPECT_EQ(bar->peakLevel(), 0.0f);
        } else {
            EXPECT_EQ(bar->peakLevel(), 0.9f); // peaks untouched when not shown
        }
    }
}

TEST_F(AQLevelMeterTest, FailedReadingsZeroTheBarsAndSaySo) {
    struct Case {
        const char* name;
        std::vector<int> channels; // empty: keep what the queue set
        bool disableMetering;
        int bars;
    };
    // Each case ends with every reading failing: metering turned off on the queue, a channel the
    // queue lacks, a negative channel, or an empty channel list with no bars at all.
    const Case cases[] = {
        {"metering switched off", {}, true, 2},
        {"channel without a bar", {5}, false, 1},
        {"negative channel", {-1, 0}, false, 2},
        {"no channels", {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AQLevelMeter meter(QRectF(0, 0, 300, 30));
        meter.setUseGL(false);
        AudioQueueRef q = inputQueue(2, true);
        meter.setAq(q);
        if (c.disableMetering) {
            const UInt32 off = 0;
            // Turning level metering off on the queue after binding makes the meter's reads fail.
            ASSERT_EQ(AudioQueueSetProperty(q, kAudioQueueProperty_EnableLevelMetering, &off, 4),
                      0);
        } else if (c.bars == 0 || !c.channels.empty()) {
            meter.setChannelNumbers(c.channels);
        }
        ASSERT_EQ(meter.subLevelMeters().size(), static_cast<std::size_t>(c.bars));
        for (LevelMeter* bar : meter.subLevelMeters()) {
            bar->setLevel(0.5f);
            bar->setPeakLevel(0.7f);
        }
        testing::internal::CaptureStderr();
        loop_.advance(3 * kTick);
        // Each failed tick logs once, so three ticks give three lines, even when there are no
        // bars.
        EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "] ERROR: metering failed\n"), 3);
        for (LevelMeter* bar : meter.subLevelMeters()) {
            EXPECT_EQ(bar->level(), 0.0f);
            // A failed reading zeroes the level but leaves the peak as it was.
            EXPECT_EQ(bar->peakLevel(), 0.7f);
        }
    }
}

TEST_F(AQLevelMeterTest, RefreshPeriod) {
    AQLevelMeter meter(QRectF(0, 0, 300, 30));
    meter.setUseGL(false);
    // With no queue bound, setting the refresh rate starts no timer.
    meter.setRefreshHz(0.5f); // idle: only stored
    EXPECT_EQ(meter.refreshHz(), 0.5f);
    EXPECT_EQ(loop_.activeTimerCount(), 0u);
    // With 1/30 the tick matches kTick, so each step below should give one reading.
    meter.setRefreshHz(1.0f / 30.0f);

    // Failing readings log once per tick, which counts the ticks.
    AudioQueueRef q = inputQueue(1, false);
    meter.setAq(q);
    // A mono queue has no channel 3, so every tick fails and logs once; counting the lines counts
    // the ticks.
    meter.setChannelNumbers({3});
    testing::internal::CaptureStderr();
    loop_.advance(30 * kTick);
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "ERROR: metering failed"), 30);

    // Changing the rate while refreshing keeps a single timer running.
    meter.setRefreshHz(0.1f);
    EXPECT_EQ(loop_.activeTimerCount(), 1u);
    testing::internal::CaptureStderr();
    // Ten periods of the 0.1 float value, each padded slightly so every step passes a full period,
    // give ten readings.
    loop_.advance(10 * (static_cast<double>(0.1f) + 1e-7));
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "ERROR: metering failed"), 10);

    // Binding another queue halfway through a period keeps the running timer and its phase.
    loop_.advance(0.05);
    // Binding another queue does not restart the timer.
    meter.setAq(inputQueue(1, false));
    EXPECT_EQ(loop_.activeTimerCount(), 1u);
    testing::internal::CaptureStderr();
    // Only the remaining 0.05 s of the current period passes, so exactly one reading shows that
    // the old phase was kept; a restarted timer would need a full 0.1 s.
    loop_.advance(0.05 + 1e-6);
    EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), "ERROR: metering failed"), 1);
}
