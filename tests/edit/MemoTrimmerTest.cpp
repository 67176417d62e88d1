// Trimming real memo files: the kept frames checked frame by frame, by our reader and by
// ffprobe, ffmpeg and sndfile-info; undo; refusals and faults that must change nothing.
#include "EditTestFiles.h"
#include "FileFaults.h"
#include "TestHome.h"
#include "TestSupport.h"

#include "edit/MemoFile.h"
#include "edit/MemoTrimmer.h"
#include "platform/audio/CafWriter.h"
#include "platform/files/Trash.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

namespace fs = std::filesystem;
namespace faults = tavrel::testing::fileFaults;
using tavrel::MemoFile;
using tavrel::MemoTrim;
using tavrel::MemoTrimmer;

namespace {

// Each test gets its own TestHome, so the memo folder and the Trash sit under a data home of their
// own. samples and channels keep the last interleaved ramp written, so tests can compare files
// against slices of it.
class MemoTrimmerTest : public ::testing::Test {
  protected:
    tavrel::testing::TestHome home;
    std::string folder = home.dataHome() + "/tavrel/Documents";
    std::string memo = folder + "/Talks-2026_01_02-03:04:05.caf";
    std::vector<std::int16_t> samples;
    UInt32 channels = 1;

    void SetUp() override { fs::create_directories(folder); }

    // Overwrites the memo at the current memo path and records what was written, so later slices
    // line up with the file's frames.
    void makeMemo(double rate, UInt32 channelCount, std::int64_t frames) {
        channels = channelCount;
        samples = edittest::ramp(frames, channels);
        ASSERT_TRUE(edittest::writeTake(memo, rate, channels, samples));
    }

    // The Trash is looked for under the same data home, with its files and info folders; each
    // trashed file is expected to have a matching .trashinfo note.
    std::string trashFiles() const { return home.dataHome() + "/Trash/files"; }
    std::string trashInfo() const { return home.dataHome() + "/Trash/info"; }

    // The memo is as it was, and nothing was left beside it or in the Trash.
    void expectUnchanged(const std::vector<std::uint8_t>& before) {
        // Compares bytes, not samples, so even a rewritten header with equal audio counts as a
        // change.
        EXPECT_EQ(audiotest::readFile(memo), before);
        // The folder must hold the memo's name alone, so no temporary or partial file was left
        // beside it.
        EXPECT_EQ(edittest::namesIn(folder), std::vector<std::string>{fs::path(memo).filename()});
        EXPECT_EQ(edittest::namesIn(trashFiles()), std::vector<std::string>{});
        EXPECT_EQ(edittest::namesIn(trashInfo()), std::vector<std::string>{});
    }

    // The interleaved samples our own reader finds in the memo.
    std::vector<std::int16_t> samplesIn(const std::string& path) {
        // If the file cannot be opened this records a non-fatal failure and returns an empty
        // vector, so the caller's comparison fails instead of reading through an empty Outcome.
        tavrel::Outcome<MemoFile> file = MemoFile::open(path);
        EXPECT_TRUE(file.ok()) << file.error();
        if (!file)
            return {};
        // One slot per sample of every channel, e.g. 8000 stereo frames need 16000 int16 values.
        std::vector<std::int16_t> read(static_cast<std::size_t>(file->frames()) * file->channels());
        EXPECT_TRUE(file->readFrames(0, static_cast<std::size_t>(file->frames()), read.data()));
        return read;
    }
};

// One row per case. A negative firstFrame selects trim by seconds, and expectedFirst and
// expectedEnd are then the frames the seconds must round to.
struct KeptPart {
    double rate;
    UInt32 channels;
    std::int64_t frames;
    // Either frames, or seconds (when firstFrame is negative).
    std::int64_t firstFrame, endFrame;
    double startSeconds, endSeconds;
    std::int64_t expectedFirst, expectedEnd;
};

TEST_F(MemoTrimmerTest, KeepsExactlyTheFramesBetweenTheHandles) {
    // For the seconds rows, 1.25 s and 1.5 s at 48000 Hz give frames 60000 and 72000. At 8000 Hz,
    // 0.50004 s is 4000.32 and rounds down to 4000, while 4.99996 s is 39999.68 and rounds up to
    // 40000.
    const KeptPart cases[] = {
        {8000, 1, 40000, 0, 800, 0, 0, 0, 800},                 // from the start, 0.1 s exactly
        {8000, 1, 40000, 39200, 40000, 0, 0, 39200, 40000},     // to the end
        {8000, 1, 40000, 12345, 23456, 0, 0, 12345, 23456},     // the middle
        {8000, 1, 40000, 1, 39999, 0, 0, 1, 39999},             // one frame off each end
        {44100, 2, 100000, 4410, 8820, 0, 0, 4410, 8820},       // stereo
        {44100, 2, 100000, 50001, 99999, 0, 0, 50001, 99999},   // odd frames
        {48000, 2, 96000, -1, 0, 1.25, 1.5, 60000, 72000},      // seconds
        {8000, 1, 40000, -1, 0, 0.50004, 4.99996, 4000, 40000}, // rounded to the nearest frame
    };
    for (const KeptPart& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " ch, keep "
                                          << c.expectedFirst << ".." << c.expectedEnd);
        // The Trash is emptied before each case, so the trashed name and note checked below can
        // only belong to this case's original.
        fs::remove_all(home.dataHome() + "/Trash");
        makeMemo(c.rate, c.channels, c.frames);
        const std::vector<std::uint8_t> original = audiotest::readFile(memo);
        // Frame rows and seconds rows go through different entry points but must both report the
        // same MemoTrim fields.
        const tavrel::Outcome<MemoTrim> trimmed =
            c.firstFrame >= 0 ? MemoTrimmer::trimFrames(memo, c.firstFrame, c.endFrame)
                              : MemoTrimmer::trim(memo, c.startSeconds, c.endSeconds);
        ASSERT_TRUE(trimmed.ok()) << trimmed.error();
        EXPECT_EQ(trimmed->firstFrame, c.expectedFirst);
        EXPECT_EQ(trimmed->endFrame, c.expectedEnd);
        EXPECT_EQ(trimmed->originalFrames, c.frames);
        EXPECT_EQ(trimmed->path, memo);

        // The expected audio is cut from the very samples makeMemo wrote, so any off-by-one frame
        // at either end shows as a mismatch.
        const std::vector<std::int16_t> kept =
            edittest::slice(samples, c.channels, c.expectedFirst, c.expectedEnd);
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing every sample of both
        // vectors.
        EXPECT_TRUE(samplesIn(memo) == kept);
        EXPECT_TRUE(audiotest::ffmpegSamples(memo) == kept);
        const std::int64_t frames = c.expectedEnd - c.expectedFirst;
        // ffprobe and sndfile-info each read the header on their own, so the codec, rate, channel
        // count and frame count must all agree with the kept part.
        const audiotest::PeerView ff = audiotest::ffprobe(memo);
        EXPECT_EQ(ff.codec, "pcm_s16le");
        EXPECT_EQ(ff.rate, static_cast<int>(c.rate));
        EXPECT_EQ(ff.channels, static_cast<int>(c.channels));
        EXPECT_EQ(ff.frames, frames);
        const audiotest::PeerView sf = audiotest::sndfileInfo(memo);
        EXPECT_TRUE(sf.ok);
        EXPECT_EQ(sf.rate, static_cast<int>(c.rate));
        EXPECT_EQ(sf.channels, static_cast<int>(c.channels));
        EXPECT_EQ(sf.frames, frames);

        // The original is whole in the Trash, with its note; nothing else is left beside it.
        EXPECT_EQ(audiotest::readFile(tavrel::Trash::filePath(trimmed->trashedName)), original);
        EXPECT_TRUE(fs::exists(trashInfo() + "/" + trimmed->trashedName + ".trashinfo"));
        EXPECT_EQ(edittest::namesIn(folder), std::vector<std::string>{fs::path(memo).filename()});
        // The trim reports the version of the file it left at the path, which must match what is
        // there now.
        EXPECT_EQ(trimmed->written, MemoFile::Version::at(memo));
    }
}

TEST_F(MemoTrimmerTest, UndoPutsTheOriginalBack) {
    makeMemo(8000, 2, 24000);
    // The stat is taken before the trim so that the restored file's version can be compared with
    // the original's.
    struct stat before {};
    ASSERT_EQ(::stat(memo.c_str(), &before), 0);
    const std::vector<std::uint8_t> original = audiotest::readFile(memo);
    const tavrel::Outcome<MemoTrim> trimmed = MemoTrimmer::trim(memo, 1.0, 2.0);
    ASSERT_TRUE(trimmed.ok()) << trimmed.error();
    // Makes sure the trim really changed the bytes; otherwise the restore check below would prove
    // nothing.
    ASSERT_NE(audiotest::readFile(memo), original);

    const tavrel::Outcome<> undone = MemoTrimmer::undo(trimmed.value());
    ASSERT_TRUE(undone.ok()) << undone.error();
    EXPECT_EQ(audiotest::readFile(memo), original);
    // The very file: its caches (durations, peaks) hold again.
    EXPECT_EQ(MemoFile::Version::at(memo), MemoFile::Version::of(before));
    // Besides the bytes, this checks that undo took the original and its note out of the Trash.
    expectUnchanged(original);
}

TEST_F(MemoTrimmerTest, UndoIsRefusedOnceTheMemoChangedAgainOrTheOriginalLeftTheTrash) {
    makeMemo(8000, 1, 40000);
    const std::vector<std::uint8_t> original = audiotest::readFile(memo);
    // Keeps frames 8000 to 32000, leaving a memo of 24000 frames.
    const tavrel::Outcome<MemoTrim> first = MemoTrimmer::trimFrames(memo, 8000, 32000);
    ASSERT_TRUE(first.ok()) << first.error();
    const std::vector<std::uint8_t> afterFirst = audiotest::readFile(memo);
    // Frames now count from the trimmed memo, so 800 to 8000 here means 8800 to 16000 of the
    // original ramp, which is the slice checked next.
    const tavrel::Outcome<MemoTrim> second = MemoTrimmer::trimFrames(memo, 800, 8000);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_TRUE(samplesIn(memo) == edittest::slice(samples, 1, 8800, 16000));
    const std::vector<std::uint8_t> afterSecond = audiotest::readFile(memo);

    // The first trim's undo would throw the second away.
    const tavrel::Outcome<> early = MemoTrimmer::undo(first.value());
    EXPECT_FALSE(early.ok());
    EXPECT_NE(early.error().find("changed since it was trimmed"), std::string::npos)
        << early.error();
    EXPECT_EQ(audiotest::readFile(memo), afterSecond);

    // Undone in order, they lead back to the original.
    ASSERT_TRUE(MemoTrimmer::undo(second.value()).ok());
    EXPECT_EQ(audiotest::readFile(memo), afterFirst);
    ASSERT_TRUE(MemoTrimmer::undo(first.value()).ok());
    EXPECT_EQ(audiotest::readFile(memo), original);

    // An emptied Trash leaves nothing to put back.
    const tavrel::Outcome<MemoTrim> third = MemoTrimmer::trimFrames(memo, 0, 4000);
    ASSERT_TRUE(third.ok()) << third.error();
    const std::vector<std::uint8_t> afterThird = audiotest::readFile(memo);
    // Removing the whole Trash deletes the third trim's original, so its undo has nothing to
    // restore.
    fs::remove_all(home.dataHome() + "/Trash");
    const tavrel::Outcome<> gone = MemoTrimmer::undo(third.value());
    EXPECT_FALSE(gone.ok());
    EXPECT_NE(gone.error().find("no longer in the trash"), std::string::npos) << gone.error();
    EXPECT_EQ(audiotest::readFile(memo), afterThird);
}

// The memo is 40000 frames at 8000 Hz, i.e. 5.000 s. So 1.0 to 1.09 is 0.09 s, under the 0.1 s
// minimum; 4.0 to 5.5 runs past the end; and 0.0 to 5.0 would keep every frame.
TEST_F(MemoTrimmerTest, RefusalsChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double start, end;
        const char* says;
    } cases[] = {
        {"handles too close", 1.0, 1.09, "at least 0.100 s apart"},
        {"start at the end", 2.0, 2.0, "start must come before the end"},
        {"start after the end", 3.0, 2.0, "start must come before the end"},
        {"negative", -0.5, 2.0, "times from 0 on"},
        {"not a number", nan, 2.0, "times from 0 on"},
        {"past the end", 4.0, 5.5, "between 0 and 5.000 s"},
        {"the whole memo", 0.0, 5.0, "the whole memo"},
    };
    makeMemo(8000, 1, 40000);
    const std::vector<std::uint8_t> original = audiotest::readFile(memo);
    // The same memo serves every case, so each refusal must also leave the Trash empty for the
    // next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tavrel::Outcome<MemoTrim> trimmed = MemoTrimmer::trim(memo, c.start, c.end);
        ASSERT_FALSE(trimmed.ok());
        EXPECT_NE(trimmed.error().find(c.says), std::string::npos) << trimmed.error();
        expectUnchanged(original);
    }
}

TEST_F(MemoTrimmerTest, AMissingFileOrOneThatIsNotAudioIsAClearError) {
    const std::string text = folder + "/notes.caf";
    std::ofstream(text) << "these are not the samples you are looking for\n";
    // Audio that cannot be cut at any frame: 4 bytes per 64-frame packet.
    const std::string packed = folder + "/packed.caf";
    // A packet-based ima4 stream. 200 packets of 64 frames are 12800 frames, or 1.6 s at 8000 Hz,
    // so the 0.1 to 0.5 s range asked for below lies inside the file, and the refusal must come
    // from the format, not the range.
    AudioStreamBasicDescription ima{};
    ima.mSampleRate = 8000;
    ima.mFormatID = fourCC("ima4");
    ima.mBytesPerPacket = 34;
    ima.mFramesPerPacket = 64;
    ima.mChannelsPerFrame = 1;
    std::unique_ptr<tavrel::CafWriter> writer;
    ASSERT_EQ(tavrel::CafWriter::create(packed, ima, false, &writer), 0);
    // 200 packets of 34 bytes each, all zero.
    std::vector<unsigned char> packets(34 * 200, 0);
    UInt32 count = 200;
    ASSERT_EQ(writer->writePackets(0, &count, static_cast<UInt32>(packets.size()), packets.data()),
              0);
    // The writer is closed before any trim so the file is complete on disk.
    ASSERT_EQ(writer->close(), 0);
    writer.reset();

    struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        {folder + "/gone.caf", "no memo file at"},
        {text, "is not a sound file"},
        {folder, "is not a sound file"},
        {packed, "cannot be edited sample by sample"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Taken per case, because the folder already holds notes.caf and packed.caf, and no case
        // may add or remove a name.
        const auto before = edittest::namesIn(folder);
        const tavrel::Outcome<MemoTrim> trimmed = MemoTrimmer::trim(c.path, 0.1, 0.5);
        ASSERT_FALSE(trimmed.ok());
        EXPECT_NE(trimmed.error().find(c.says), std::string::npos) << trimmed.error();
        EXPECT_NE(trimmed.error().find(c.path), std::string::npos) << trimmed.error();
        EXPECT_EQ(edittest::namesIn(folder), before);
        EXPECT_EQ(edittest::namesIn(trashFiles()), std::vector<std::string>{});
    }
}

TEST_F(MemoTrimmerTest, ACancelledTrimChangesNothing) {
    makeMemo(8000, 1, 40000);
    const std::vector<std::uint8_t> original = audiotest::readFile(memo);
    // The flag is already set before the call, so the trim has to notice it and back out with
    // nothing left behind.
    const std::atomic<bool> cancel{true};
    const tavrel::Outcome<MemoTrim> trimmed = MemoTrimmer::trim(memo, 1.0, 3.0, &cancel);
    ASSERT_FALSE(trimmed.ok());
    EXPECT_NE(trimmed.error().find("cancelled"), std::string::npos) << trimmed.error();
    expectUnchanged(original);
}

// Every write, sync and move the trim makes under the memo's folder fails in turn, as on a full
// disk (ENOSPC) or a failing one (EIO): each time the memo stays as it was.
TEST_F(MemoTrimmerTest, AFailingDiskAtAnyStepChangesNothing) {
    // Long enough for several copy rounds: 3 MB of kept audio.
    makeMemo(44100, 2, 44100 * 20);
    // 20 s of stereo keeps 18 s, i.e. 18 × 44100 frames × 2 channels × 2 bytes = 3,175,200 bytes.
    const std::vector<std::uint8_t> original = audiotest::readFile(memo);
    // The spare copy lives outside the watched folder, so restoring the memo from it is not
    // counted as a step.
    const std::string spare = home.filePath("spare.caf");
    fs::copy_file(memo, spare);

    const unsigned ops = faults::kWrites | faults::kSyncs | faults::kMoves;
    faults::arm(folder, ops, 0, 0);
    // This first pass must succeed, so it only counts the writes, syncs and moves made under the
    // folder; disarm returns that count, which bounds the loops below.
    tavrel::Outcome<MemoTrim> counted = MemoTrimmer::trim(memo, 1.0, 19.0);
    const long total = faults::disarm();
    ASSERT_TRUE(counted.ok()) << counted.error();
    ASSERT_GE(total, 8); // the header, the copy rounds, the sync, the link and the rename

    for (const int error : {ENOSPC, EIO}) {
        for (long nth = 1; nth <= total; ++nth) {
            SCOPED_TRACE(::testing::Message() << std::strerror(error) << " at step " << nth);
            fs::remove_all(home.dataHome() + "/Trash");
            // The counting pass did trim the memo, so each round starts again from the untouched
            // copy with an empty Trash.
            fs::copy_file(spare, memo, fs::copy_options::overwrite_existing);
            faults::arm(folder, ops, nth, error, error == ENOSPC);
            const tavrel::Outcome<MemoTrim> trimmed = MemoTrimmer::trim(memo, 1.0, 19.0);
            // Confirms the nth operation was actually reached, so every counted step really was
            // made to fail.
            EXPECT_TRUE(faults::fired());
            faults::disarm();
            ASSERT_FALSE(trimmed.ok());
            EXPECT_NE(trimmed.error().find("the memo was not changed"), std::string::npos)
                << trimmed.error();
            // A full disk is named, whichever step met it.
            if (error == ENOSPC) {
                EXPECT_TRUE(trimmed.error().find("the disk is full") != std::string::npos ||
                            trimmed.error().find(std::strerror(ENOSPC)) != std::string::npos)
                    << trimmed.error();
            }
            // Whichever step failed, the memo's bytes, the folder's contents and the Trash must
            // all be as before.
            expectUnchanged(original);
        }
    }
}

// The same with the kernel's own limit on file size: the new file cannot grow past it.
TEST_F(MemoTrimmerTest, AFileSizeLimitHitWhileWritingChangesNothing) {
    // 10 s of mono at 44100 Hz; keeping 1 to 9 s gives 8 s of 16-bit audio.
    makeMemo(44100, 1, 44100 * 10);
    const std::vector<std::uint8_t> original = audiotest::readFile(memo);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignoring it makes
    // the write fail with EFBIG instead, which is what the error is checked for.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // The limit is below the size of the kept part, so the new file must hit it partway through
    // the copy.
    small.rlim_cur = 300000; // the kept part is 705,600 bytes
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the handler are put back right after the call, before any assertion can return
    // early, so later tests run without them.
    const tavrel::Outcome<MemoTrim> trimmed = MemoTrimmer::trim(memo, 1.0, 9.0);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    ASSERT_FALSE(trimmed.ok());
    EXPECT_NE(trimmed.error().find(std::strerror(EFBIG)), std::string::npos) << trimmed.error();
    expectUnchanged(original);
}

// A memo on another file system than the Trash: the original is copied there (and synced)
// before the trimmed file takes its place, and copied back by the undo.
TEST_F(MemoTrimmerTest, WorksWhenTheTrashIsOnAnotherFileSystem) {
    struct stat shm {
    }, data{};
    fs::create_directories(home.dataHome());
    // Skips unless /dev/shm exists, is writable and sits on a different device from the data home;
    // only then does moving to the Trash have to cross file systems.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(home.dataHome().c_str(), &data) != 0 ||
        shm.st_dev == data.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "needs a writable /dev/shm on another file system than " << home.dataHome();
    // mkdtemp replaces the XXXXXX suffix in place, so pattern becomes the created directory's
    // path.
    std::string pattern = "/dev/shm/tavrel-edit-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Removes the temporary directory when the test ends, including when an assertion returns
    // early.
    struct Remover {
        std::string path;
        ~Remover() { fs::remove_all(path); }
    } remover{pattern};
    // Moves the memo onto the other file system; makeMemo writes it there.
    memo = pattern + "/Talks-2026_01_02-03:04:05.caf";
    makeMemo(8000, 2, 40000);
    const std::vector<std::uint8_t> original = audiotest::readFile(memo);

    const tavrel::Outcome<MemoTrim> trimmed = MemoTrimmer::trimFrames(memo, 4000, 12000);
    ASSERT_TRUE(trimmed.ok()) << trimmed.error();
    EXPECT_TRUE(samplesIn(memo) == edittest::slice(samples, 2, 4000, 12000));
    const std::string inTrash = tavrel::Trash::filePath(trimmed->trashedName);
    EXPECT_EQ(audiotest::readFile(inTrash), original);
    struct stat trashed {};
    ASSERT_EQ(::stat(inTrash.c_str(), &trashed), 0);
    // The trashed original lies on the data home's device, so it was copied across rather than
    // renamed.
    EXPECT_EQ(trashed.st_dev, data.st_dev);
    // Only the trimmed memo remains in its folder, with no temporary copy left beside it.
    EXPECT_EQ(edittest::namesIn(pattern), std::vector<std::string>{fs::path(memo).filename()});

    ASSERT_TRUE(MemoTrimmer::undo(trimmed.value()).ok());
    EXPECT_EQ(audiotest::readFile(memo), original);
    EXPECT_EQ(edittest::namesIn(pattern), std::vector<std::string>{fs::path(memo).filename()});
    // After undo, nothing is left in either part of the Trash on the data home's file system.
    EXPECT_EQ(edittest::namesIn(trashFiles()), std::vector<std::string>{});
    EXPECT_EQ(edittest::namesIn(trashInfo()), std::vector<std::string>{});
}

} // namespace
