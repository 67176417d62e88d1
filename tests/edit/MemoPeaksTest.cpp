// Peaks and silence maps of real memo files of known content, and their cache.
#include "EditTestFiles.h"
#include "TestHome.h"
#include "TestSupport.h"

#include "edit/MemoFile.h"
#include "edit/MemoPeaks.h"
#include "edit/MemoTrimmer.h"
#include "edit/PeaksCache.h"
#include "platform/audio/LinearPCM.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using tavrel::MemoFile;
using tavrel::MemoPeaks;
using tavrel::PeaksCache;
using tavrel::SilenceMap;

namespace {

// A sine of `amplitude` whose period is a whole number of samples with a sample on each crest,
// so every block of whole periods peaks at exactly +-amplitude.
void appendTone(std::vector<std::int16_t>& out, double rate, double seconds, int amplitude) {
    const auto frames = static_cast<std::int64_t>(std::lround(seconds * rate));
    for (std::int64_t f = 0; f < frames; ++f)
        out.push_back(static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * M_PI * static_cast<double>(f % 100) / 100))));
}

// Hiss of at most +-`amplitude` (a fixed sequence), or digital silence for 0.
void appendHiss(std::vector<std::int16_t>& out, double rate, double seconds, int amplitude,
                std::uint32_t seed = 7) {
    const auto frames = static_cast<std::int64_t>(std::lround(seconds * rate));
    for (std::int64_t f = 0; f < frames; ++f) {
        seed = seed * 1664525u + 1013904223u;
        out.push_back(amplitude == 0
                          ? 0
                          : static_cast<std::int16_t>(
                                static_cast<int>(seed >> 16) % (2 * amplitude + 1) - amplitude));
    }
}

class MemoPeaksTest : public ::testing::Test {
  protected:
    tavrel::testing::TestHome home;
    std::string folder = home.dataHome() + "/tavrel/Documents";
    std::string memo = folder + "/None-2026_01_02-03:04:05.caf";

    void SetUp() override { fs::create_directories(folder); }

    MemoPeaks load(const std::atomic<bool>* cancel = nullptr) {
        tavrel::Outcome<MemoPeaks> peaks = MemoPeaks::load(memo, cancel);
        EXPECT_TRUE(peaks.ok()) << peaks.error();
        return peaks ? std::move(peaks.value()) : MemoPeaks{};
    }
};

// One second at 44.1 kHz is 100 blocks of 441 frames.
constexpr double kRate = 44100;

TEST_F(MemoPeaksTest, AToneThenSilenceGivesItsPeaksAndOneSilence) {
    std::vector<std::int16_t> samples;
    appendTone(samples, kRate, 2.0, 16000);
    appendHiss(samples, kRate, 2.0, 0);
    appendTone(samples, kRate, 1.0, 16000);
    ASSERT_TRUE(edittest::writeTake(memo, kRate, 1, samples));

    const MemoPeaks peaks = load();
    EXPECT_EQ(peaks.frames(), 5 * 44100);
    EXPECT_EQ(peaks.framesPerBlock(), 441u);
    ASSERT_EQ(peaks.blocks().size(), 500u);
    for (std::size_t b = 0; b < 500; ++b) {
        const bool tone = b < 200 || b >= 400;
        const MemoPeaks::Block expected =
            tone ? MemoPeaks::Block{-16000, 16000} : MemoPeaks::Block{0, 0};
        ASSERT_EQ(peaks.blocks()[b], expected) << "block " << b;
    }
    EXPECT_EQ(peaks.silences(), (std::vector<SilenceMap::Stretch>{{2 * 44100, 4 * 44100}}));

    const std::vector<MemoPeaks::Column> columns = peaks.columns(5);
    ASSERT_EQ(columns.size(), 5u);
    const float crest = 16000.0f / 32768.0f;
    for (std::size_t c = 0; c < 5; ++c) {
        const float expected = c == 2 || c == 3 ? 0.0f : crest;
        EXPECT_FLOAT_EQ(columns[c].max, expected) << "column " << c;
        EXPECT_FLOAT_EQ(columns[c].min, -expected) << "column " << c;
    }
    // A view of the silence and the half second after it: its first half flat, then the tone.
    const std::vector<MemoPeaks::Column> zoomed = peaks.columns(4, 3 * 44100, 4 * 44100 + 22050);
    ASSERT_EQ(zoomed.size(), 4u);
    EXPECT_FLOAT_EQ(zoomed[0].max, 0.0f);
    EXPECT_FLOAT_EQ(zoomed[1].max, 0.0f);
    EXPECT_FLOAT_EQ(zoomed[3].max, crest);
    EXPECT_EQ(peaks.columns(0).size(), 0u);
}

// Far from the microphone: speech at -55 dBFS and a hiss twenty times quieter between. The
// pauses of 1.5 s and 0.9 s are silences; the 0.4 s one is a gap between words.
TEST_F(MemoPeaksTest, AQuietRecordingStillFindsItsSilences) {
    std::vector<std::int16_t> samples;
    appendTone(samples, kRate, 3.0, 80);
    appendHiss(samples, kRate, 1.5, 4);
    appendTone(samples, kRate, 2.0, 80);
    appendHiss(samples, kRate, 0.4, 4, 11);
    appendTone(samples, kRate, 2.0, 80);
    appendHiss(samples, kRate, 0.9, 4, 13);
    appendTone(samples, kRate, 1.0, 80);
    ASSERT_TRUE(edittest::writeTake(memo, kRate, 1, samples));

    const MemoPeaks peaks = load();
    ASSERT_EQ(peaks.silences().size(), 2u) << "threshold " << peaks.silenceThresholdDb();
    // 3.0 to 4.5 s, and 8.9 to 9.8 s.
    const std::vector<SilenceMap::Stretch> expected{{132300, 198450}, {392490, 432180}};
    for (std::size_t i = 0; i < 2; ++i) {
        // To the block: the boundaries fall inside blocks whose louder part rules them.
        EXPECT_NEAR(peaks.silences()[i].firstFrame, expected[i].firstFrame, 441) << i;
        EXPECT_NEAR(peaks.silences()[i].endFrame, expected[i].endFrame, 441) << i;
    }
    EXPECT_LT(peaks.silenceThresholdDb(), SilenceMap::levelDb(0.5 * 80 * 80 / 32768.0 / 32768.0));
}

TEST_F(MemoPeaksTest, AMemoOfOneLevelThroughoutHasNoSilence) {
    for (const int amplitude : {20000, 40}) {
        std::vector<std::int16_t> samples;
        appendTone(samples, kRate, 3.0, amplitude);
        ASSERT_TRUE(edittest::writeTake(memo, kRate, 1, samples));
        EXPECT_EQ(MemoPeaks::read(memo).value().silences().size(), 0u) << amplitude;
    }
    // And one of nothing at all is silent from end to end.
    std::vector<std::int16_t> nothing;
    appendHiss(nothing, kRate, 3.0, 0);
    ASSERT_TRUE(edittest::writeTake(memo, kRate, 1, nothing));
    EXPECT_EQ(MemoPeaks::read(memo).value().silences(),
              (std::vector<SilenceMap::Stretch>{{0, 3 * 44100}}));
}

// Random samples in each layout the reader takes: every block's lowest and highest sample over
// all channels, the last block holding what remains.
TEST_F(MemoPeaksTest, BlocksHoldTheLowestAndHighestSampleOfEveryChannel) {
    struct Layout {
        const char* name;
        UInt32 bits;
        bool isFloat, bigEndian;
        UInt32 channels;
    } layouts[] = {
        {"16-bit stereo", 16, false, false, 2},
        {"16-bit big-endian", 16, false, true, 1},
        {"24-bit three channels", 24, false, false, 3},
        {"32-bit float stereo", 32, true, false, 2},
    };
    const double rate = 48000; // blocks of 480 frames
    const std::int64_t frames = 48000 + 123;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const AudioStreamBasicDescription format = tavrel::LinearPCM::describe(
            rate, layout.channels, layout.bits, layout.isFloat, layout.bigEndian);
        std::vector<double> values(static_cast<std::size_t>(frames) * layout.channels);
        std::uint32_t seed = 99;
        for (double& v : values) {
            seed = seed * 1664525u + 1013904223u;
            // Whole 16-bit steps, so every layout holds them exactly.
            v = (static_cast<int>(seed >> 16) - 32768) / 32768.0;
        }
        ASSERT_TRUE(edittest::writeCaf(memo, format, values));
        const tavrel::Outcome<MemoPeaks> peaks = MemoPeaks::read(memo);
        ASSERT_TRUE(peaks.ok()) << peaks.error();
        ASSERT_EQ(peaks->blocks().size(), 101u);
        EXPECT_EQ(peaks->channels(), layout.channels);
        for (std::size_t b = 0; b < 101; ++b) {
            const std::size_t first = b * 480 * layout.channels;
            const std::size_t end = std::min(values.size(), first + 480 * layout.channels);
            const auto [low, high] =
                std::minmax_element(values.begin() + first, values.begin() + end);
            ASSERT_EQ(peaks->blocks()[b].min, std::lround(*low * 32768)) << "block " << b;
            ASSERT_EQ(peaks->blocks()[b].max, std::lround(*high * 32768)) << "block " << b;
        }
    }
}

// The second load reads no audio: with the file's bytes changed behind the cache's back (size,
// time and inode kept), it still gives the first peaks. A new modification time renews them.
TEST_F(MemoPeaksTest, TheSecondLoadComesFromTheCacheUntilTheFileChanges) {
    std::vector<std::int16_t> loud, quiet;
    appendTone(loud, kRate, 2.0, 16000);
    appendTone(quiet, kRate, 2.0, 1000);
    ASSERT_TRUE(edittest::writeTake(memo, kRate, 1, loud));
    const PeaksCache cache;
    EXPECT_EQ(cache.entryPath(memo).rfind(home.cacheHome() + "/tavrel/peaks/", 0), 0u);
    EXPECT_FALSE(fs::exists(cache.entryPath(memo)));

    const MemoPeaks first = load();
    EXPECT_FALSE(first.fromCache());
    EXPECT_EQ(cache.versionOf(memo), MemoFile::Version::at(memo));

    struct stat before {};
    ASSERT_EQ(::stat(memo.c_str(), &before), 0);
    const std::string other = home.filePath("quiet.caf");
    ASSERT_TRUE(edittest::writeTake(other, kRate, 1, quiet));
    const std::vector<std::uint8_t> quietBytes = audiotest::readFile(other);
    ASSERT_EQ(quietBytes.size(), static_cast<std::size_t>(before.st_size));
    {
        const int fd = ::open(memo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, quietBytes.data(), quietBytes.size(), 0),
                  static_cast<ssize_t>(quietBytes.size()));
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    }
    const MemoPeaks second = load();
    EXPECT_TRUE(second.fromCache());
    EXPECT_EQ(second.blocks(), first.blocks());
    EXPECT_EQ(second.blocks()[0].max, 16000);
    EXPECT_EQ(second.silences(), first.silences());
    EXPECT_EQ(second.frames(), first.frames());
    EXPECT_EQ(second.framesPerBlock(), first.framesPerBlock());

    // Touched: the file's time moves on and the peaks are read again, and kept for next time.
    const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ASSERT_EQ(::utimensat(AT_FDCWD, memo.c_str(), now, 0), 0);
    const MemoPeaks third = load();
    EXPECT_FALSE(third.fromCache());
    EXPECT_EQ(third.blocks()[0].max, 1000);
    EXPECT_EQ(cache.versionOf(memo), MemoFile::Version::at(memo));
    EXPECT_TRUE(load().fromCache());
}

TEST_F(MemoPeaksTest, ATrimRenewsThePeaks) {
    std::vector<std::int16_t> samples;
    appendTone(samples, kRate, 1.0, 16000);
    appendHiss(samples, kRate, 1.0, 0);
    appendTone(samples, kRate, 1.0, 8000);
    ASSERT_TRUE(edittest::writeTake(memo, kRate, 1, samples));
    ASSERT_EQ(load().silences().size(), 1u);
    ASSERT_TRUE(load().fromCache());

    const tavrel::Outcome<tavrel::MemoTrim> trimmed = tavrel::MemoTrimmer::trim(memo, 2.0, 3.0);
    ASSERT_TRUE(trimmed.ok()) << trimmed.error();
    const MemoPeaks after = load();
    EXPECT_FALSE(after.fromCache());
    EXPECT_EQ(after.frames(), 44100);
    EXPECT_EQ(after.blocks()[0], (MemoPeaks::Block{-8000, 8000}));
    EXPECT_EQ(after.silences().size(), 0u);
    EXPECT_EQ(PeaksCache().versionOf(memo), trimmed->written);
    EXPECT_TRUE(load().fromCache());
}

TEST_F(MemoPeaksTest, AMissingFileOrOneThatIsNotAudioIsAClearErrorAndCachesNothing) {
    const std::string text = folder + "/notes.caf";
    std::ofstream(text) << "not audio\n";
    struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        {folder + "/gone.caf", "no memo file at"},
        {text, "is not a sound file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const tavrel::Outcome<MemoPeaks> peaks = MemoPeaks::load(c.path);
        ASSERT_FALSE(peaks.ok());
        EXPECT_NE(peaks.error().find(c.says), std::string::npos) << peaks.error();
        EXPECT_NE(peaks.error().find(c.path), std::string::npos) << peaks.error();
        EXPECT_FALSE(fs::exists(PeaksCache().entryPath(c.path)));
    }
}

TEST_F(MemoPeaksTest, ACancelledLoadCachesNothing) {
    std::vector<std::int16_t> samples;
    appendTone(samples, kRate, 2.0, 16000);
    ASSERT_TRUE(edittest::writeTake(memo, kRate, 1, samples));
    const std::atomic<bool> cancel{true};
    const tavrel::Outcome<MemoPeaks> peaks = MemoPeaks::load(memo, &cancel);
    ASSERT_FALSE(peaks.ok());
    EXPECT_NE(peaks.error().find("cancelled"), std::string::npos) << peaks.error();
    EXPECT_FALSE(fs::exists(PeaksCache().entryPath(memo)));
}

// A memo deleted, or replaced by a trim, after its file was opened: the peaks of the file no
// one will open again are not given out.
TEST_F(MemoPeaksTest, AFileDeletedOrReplacedWhileReadIsAnError) {
    std::vector<std::int16_t> samples;
    appendTone(samples, kRate, 2.0, 16000);
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "deleted");
        ASSERT_TRUE(edittest::writeTake(memo, kRate, 1, samples));
        tavrel::Outcome<MemoFile> file = MemoFile::open(memo);
        ASSERT_TRUE(file.ok()) << file.error();
        if (replaced)
            ASSERT_TRUE(tavrel::MemoTrimmer::trim(memo, 0.5, 1.5).ok());
        else
            fs::remove(memo);
        const tavrel::Outcome<MemoPeaks> peaks = MemoPeaks::read(file.value(), nullptr);
        ASSERT_FALSE(peaks.ok());
        EXPECT_NE(peaks.error().find("was deleted or replaced"), std::string::npos)
            << peaks.error();
    }
}

} // namespace
