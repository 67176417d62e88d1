// The file player's speeds and skipped stretches, heard through the virtual device's output file.
#include "AllocationCounter.h"
#include "TestHome.h"
#include "VirtualAudioFixture.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/CafWriter.h"
#include "platform/audio/FileURL.h"
#include "platform/audio/LinearPCM.h"
#include "platform/audioplayer/AudioPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 44100;
constexpr double kTone = 440;
constexpr double kBuffer = 0.1; // the player's buffer, in seconds of output
constexpr double kTwoPi = 6.283185307179586;

using Samples = std::vector<std::int16_t>;

Samples tone(double seconds, double amplitude = 0.5, double hz = kTone) {
    Samples s(static_cast<std::size_t>(std::llround(seconds * kRate)));
    for (std::size_t n = 0; n < s.size(); ++n)
        s[n] = static_cast<std::int16_t>(
            std::lround(amplitude * 32767 * std::sin(kTwoPi * hz * n / kRate)));
    return s;
}

Samples silence(double seconds) {
    return Samples(static_cast<std::size_t>(std::llround(seconds * kRate)), 0);
}

Samples operator+(Samples a, const Samples& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void writeMemo(const std::string& path, const Samples& samples) {
    std::unique_ptr<tavrel::CafWriter> writer;
    const auto format = tavrel::LinearPCM::describe(kRate, 1, 16, false, false);
    ASSERT_EQ(tavrel::CafWriter::create(path, format, true, &writer), 0);
    auto packets = static_cast<UInt32>(samples.size());
    ASSERT_EQ(writer->writePackets(0, &packets, packets * 2, samples.data()), 0);
    ASSERT_EQ(writer->close(), 0);
}

Samples readMemo(const std::string& path) {
    Samples out;
    CFURLRef url = CFURLCreateWithFileSystemPath(path, kCFURLPOSIXPathStyle, false);
    AudioFileID file = nullptr;
    const OSStatus status = AudioFileOpenURL(url, kAudioFileReadPermission, 0, &file);
    CFRelease(url);
    if (status != 0)
        return out;
    UInt64 packets = 0;
    UInt32 size = sizeof packets;
    AudioFileGetProperty(file, kAudioFilePropertyAudioDataPacketCount, &size, &packets);
    out.resize(packets);
    UInt32 bytes = 0;
    auto n = static_cast<UInt32>(packets);
    if (n > 0)
        AudioFileReadPackets(file, false, &bytes, nullptr, 0, &n, out.data());
    out.resize(n);
    AudioFileClose(file);
    return out;
}

// Cycles a second between `from` and `to` seconds, from upward zero crossings.
double frequency(const Samples& s, double from, double to) {
    const auto first = static_cast<std::size_t>(from * kRate);
    const auto last = std::min(s.size(), static_cast<std::size_t>(to * kRate));
    double firstCross = -1, lastCross = -1;
    int crossings = 0;
    for (std::size_t n = first + 1; n < last; ++n)
        if (s[n - 1] < 0 && s[n] >= 0) {
            const double at = (n - 1) + static_cast<double>(-s[n - 1]) / (s[n] - s[n - 1]);
            if (firstCross < 0)
                firstCross = at;
            lastCross = at;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * kRate / (lastCross - firstCross) : 0;
}

double rms(const Samples& s, double from, double to) {
    const auto first = static_cast<std::size_t>(from * kRate);
    const auto last = std::min(s.size(), static_cast<std::size_t>(to * kRate));
    double sum = 0;
    for (std::size_t n = first; n < last; ++n)
        sum += static_cast<double>(s[n]) * s[n];
    return last > first ? std::sqrt(sum / (last - first)) / 32768 : 0;
}

// The largest step from one sample to the next, up to where the memo's tone stops short: a click
// is a step no tone of ours makes.
int largestStep(const Samples& s) {
    int step = 0;
    const std::size_t end = s.size() - std::min(s.size(), static_cast<std::size_t>(0.05 * kRate));
    for (std::size_t n = 1; n < end; ++n)
        step = std::max(step, std::abs(s[n] - s[n - 1]));
    return step;
}

// The longest run of near-silent samples, in seconds.
double longestQuiet(const Samples& s) {
    std::size_t run = 0, longest = 0;
    for (std::int16_t v : s) {
        run = std::abs(v) < 200 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest / kRate;
}

struct Ends : tavrel::AudioPlayerDelegate {
    int count = 0;
    std::thread::id thread;
    void audioPlayerDidFinishPlaying(tavrel::AudioPlayer*, bool) override {
        ++count;
        thread = std::this_thread::get_id();
    }
};

class AudioPlayerSpeedTest : public VirtualAudioFixture {
  protected:
    void SetUp() override {
        config.outputFile = home.filePath("out.caf");
        installDevice(kRate, 1);
    }

    std::unique_ptr<tavrel::AudioPlayer> open(const Samples& samples) {
        writeMemo(memoPath, samples);
        std::string error;
        auto player = tavrel::AudioPlayer::initWithContentsOfURL(memoPath, &error);
        EXPECT_TRUE(player) << error;
        if (player)
            player->setDelegate(&ends);
        return player;
    }

    // Plays until the player tells of its end; the seconds of device time that took.
    double playToEnd(double limit = 60) {
        double t = 0;
        for (const int before = ends.count; t < limit && ends.count == before; t += 0.05)
            play(0.05);
        return t;
    }

    Samples output() { return readMemo(config.outputFile); }

    tavrel::testing::TestHome home;
    std::string memoPath = home.filePath("memo.caf");
    Ends ends;
};

struct Speed {
    const char* name;
    double rate;
    double seconds; // of the memo
};

class AudioPlayerRateTest : public AudioPlayerSpeedTest,
                            public ::testing::WithParamInterface<Speed> {};

TEST_P(AudioPlayerRateTest, ATonePlaysInItsTimeOverTheRateWithItsPitchAndLevel) {
    const Speed speed = GetParam();
    auto player = open(tone(speed.seconds));
    ASSERT_TRUE(player);
    player->setRate(speed.rate);
    EXPECT_EQ(player->rate(), speed.rate);
    ASSERT_TRUE(player->play());
    playToEnd();
    ASSERT_EQ(ends.count, 1);
    EXPECT_EQ(ends.thread, std::this_thread::get_id()); // told on the main loop
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0);

    const Samples out = output();
    const double heard = out.size() / kRate;
    EXPECT_NEAR(heard, speed.seconds / speed.rate, kBuffer);
    EXPECT_NEAR(frequency(out, 0.3, heard - 0.3), kTone, kTone * 0.01);
    EXPECT_NEAR(rms(out, 0.3, heard - 0.3), 0.5 / std::sqrt(2.0), 0.1);
    EXPECT_LT(largestStep(out), 32767 * 0.5 * kTwoPi * kTone / kRate * 1.5);
    EXPECT_NEAR(player->timeSaved(), speed.seconds - heard, kBuffer);
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioPlayerRateTest,
                         ::testing::Values(Speed{"Double", 2, 10}, Speed{"Triple", 3, 6},
                                           Speed{"Half", 0.5, 2}, Speed{"OneAndAHalf", 1.5, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// At 1x the stretcher is left out: what plays is the file, sample for sample, even after the
// speed was something else: primed at 2x, or started at 2x and set back before a frame played
// (the run's start-up silence, then the file).
TEST_F(AudioPlayerSpeedTest, AtOnceTheFilePlaysSampleForSample) {
    Samples noisy = tone(1.5, 0.3);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-3000, 3000);
    for (auto& s : noisy)
        s = static_cast<std::int16_t>(s + noise(random));
    auto player = open(noisy);
    ASSERT_TRUE(player);
    player->setRate(2);
    ASSERT_TRUE(player->prepareToPlay());
    player->setRate(1);
    ASSERT_TRUE(player->play());
    playToEnd();
    ASSERT_EQ(ends.count, 1);
    EXPECT_TRUE(output() == noisy);
    EXPECT_EQ(player->timeSaved(), 0);

    // The device's file goes on with the second run.
    player->setRate(2);
    ASSERT_TRUE(player->play());
    player->setRate(1);
    playToEnd();
    ASSERT_EQ(ends.count, 2);
    Samples out = output();
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(noisy.size()));
    const auto lead =
        static_cast<std::ptrdiff_t>(out.size()) - static_cast<std::ptrdiff_t>(noisy.size());
    ASSERT_GE(lead, 0);
    EXPECT_LT(lead, 0.01 * kRate);
    EXPECT_TRUE(
        std::all_of(out.begin(), out.begin() + lead, [](std::int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(noisy.begin(), noisy.end(), out.begin() + lead));
}

struct Skipping {
    const char* name;
    double rate;
    double gap; // the silence left, in seconds heard
};

class AudioPlayerSkipTest : public AudioPlayerSpeedTest,
                            public ::testing::WithParamInterface<Skipping> {};

// Tone, 3 s of silence given as a skip, tone: the silence plays as 0.2 s of memo time.
TEST_P(AudioPlayerSkipTest, ASkippedSilencePlaysAsAFifthOfASecond) {
    const Skipping skipping = GetParam();
    auto player = open(tone(1) + silence(3) + tone(1));
    ASSERT_TRUE(player);
    player->setRate(skipping.rate);
    player->setSkips({{1.0, 4.0}});
    ASSERT_TRUE(player->play());
    playToEnd();
    ASSERT_EQ(ends.count, 1);
    const Samples out = output();
    const double heard = out.size() / kRate;
    EXPECT_NEAR(heard, 2.2 / skipping.rate, kBuffer);
    EXPECT_NEAR(longestQuiet(out), skipping.gap, skipping.rate == 1 ? 0.01 : 0.05);
    EXPECT_NEAR(player->timeSaved(), 5 - heard, kBuffer);
    EXPECT_NEAR(frequency(out, heard - 0.5 / skipping.rate, heard - 0.1), kTone, kTone * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioPlayerSkipTest,
                         ::testing::Values(Skipping{"AtOnce", 1, 0.2},
                                           Skipping{"AtDouble", 2, 0.1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Skips that overlap, run past the end or are too short to gain anything are taken as they
// mean; a position inside a skipped part starts at its kept end.
TEST_F(AudioPlayerSpeedTest, SkipsMergeClampAndMoveAStartOutOfTheCut) {
    auto player = open(tone(1) + silence(2) + tone(1) + silence(1));
    ASSERT_TRUE(player);
    player->setSkips({{4.0, 9.0}, {1.5, 3.0}, {1.0, 2.0}, {3.5, 3.6}});
    player->setCurrentTime(2.0); // in the cut part of 1..3
    EXPECT_NEAR(player->currentTime(), 2.0, 1e-9);
    ASSERT_TRUE(player->play());
    EXPECT_NEAR(player->currentTime(), 2.9, 0.001);
    playToEnd();
    ASSERT_EQ(ends.count, 1);
    // 0.1 s of silence left of the first skip, the second tone, then 0.1 s of the last one.
    EXPECT_NEAR(output().size() / kRate, 1.2, 0.01);
}

struct Position {
    const char* name;
    double rate;
};

class AudioPlayerTimeTest : public AudioPlayerSpeedTest,
                            public ::testing::WithParamInterface<Position> {};

// The position is memo time at any rate, moving at the rate, and setCurrentTime takes memo time.
TEST_P(AudioPlayerTimeTest, CurrentTimeIsInMemoTime) {
    const double rate = GetParam().rate;
    auto player = open(tone(12));
    ASSERT_TRUE(player);
    player->setRate(rate);
    ASSERT_TRUE(player->play());
    play(1);
    const double slack = 3 * kBuffer * rate; // the queue's buffers, in memo time
    EXPECT_NEAR(player->currentTime(), 1 * rate, slack);
    player->setCurrentTime(6);
    EXPECT_NEAR(player->currentTime(), 6, 1e-9);
    play(1);
    EXPECT_NEAR(player->currentTime(), 6 + rate, slack);
    player->stop();
    const double stoppedAt = player->currentTime();
    play(0.5);
    EXPECT_EQ(player->currentTime(), stoppedAt);
    EXPECT_NEAR(player->duration(), 12, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioPlayerTimeTest,
                         ::testing::Values(Position{"Double", 2}, Position{"Half", 0.5},
                                           Position{"Once", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// 1x, 2x, 3x, then 1x again while playing: the pitch stays and no change clicks. A new rate
// starts after the buffers already queued (0.3 s heard), so the first second covers 1 s of the
// memo, the next 0.3 + 0.7 x 2, the third 0.3 x 2 + 0.7 x 3: 5.4 s; then 0.3 s more at 3x and
// the rest, 3.7 s, at 1x.
TEST_F(AudioPlayerSpeedTest, TheRateChangesWhilePlaying) {
    auto player = open(tone(10));
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->play());
    play(1);
    player->setRate(2);
    play(1);
    player->setRate(3);
    play(1);
    EXPECT_NEAR(player->currentTime(), 5.4, 3 * kBuffer);
    player->setRate(1);
    playToEnd();
    ASSERT_EQ(ends.count, 1);
    const Samples out = output();
    const double heard = out.size() / kRate;
    EXPECT_NEAR(heard, 1 + 1 + 1 + 4, 2 * kBuffer);
    for (double at : {0.2, 1.3, 2.3, 3.5, 5.5})
        EXPECT_NEAR(frequency(out, at, at + 0.5), kTone, kTone * 0.01) << at;
    EXPECT_LT(largestStep(out), 32767 * 0.5 * kTwoPi * kTone / kRate * 1.5);
    EXPECT_NEAR(player->timeSaved(), 10 - heard, 2 * kBuffer);
}

// The queue's thread reads, stretches, crossfades and changes rates (offered or not) without
// allocating: the stretcher and every buffer were made before.
TEST_F(AudioPlayerSpeedTest, TheCallbackThreadNeverAllocates) {
    auto player = open(tone(2) + silence(2) + tone(8));
    ASSERT_TRUE(player);
    player->setSkips({{2, 4}});
    player->setRate(2);
    ASSERT_TRUE(player->play());
    tavrel::testing::allocations::start();
    play(1);
    for (double rate : {3.0, 1.0, 0.5, 2.5, 0.6, 1.5, 1.0}) {
        player->setRate(rate);
        play(0.7);
    }
    const long allocations = tavrel::testing::allocations::stop();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(allocations, 0);
}

// A rate is one the stretcher can play: out-of-range values are clamped, nonsense ignored.
TEST_F(AudioPlayerSpeedTest, RatesOutsideTheRangeAreClamped) {
    auto player = open(tone(0.5));
    ASSERT_TRUE(player);
    const struct {
        double asked, kept;
    } cases[] = {{5, 3}, {0.1, 0.5}, {1.25, 1.25}, {NAN, 1.25}, {INFINITY, 1.25}};
    for (const auto& c : cases) {
        player->setRate(c.asked);
        EXPECT_EQ(player->rate(), c.kept) << c.asked;
    }
}

} // namespace
