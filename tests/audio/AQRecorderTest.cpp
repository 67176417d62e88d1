// The recorder on the virtual device, its takes checked by other tools.
#include "AllocationCounter.h"
#include "EngineFixture.h"
#include "StderrCapture.h"

#include "audio/AQRecorder.h"
#include "platform/audio/AudioFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace audiotest;
using tavrel::VirtualAudioDevice;

namespace {

// Packets our own reader finds in a file (while it is still being written, too).
std::int64_t packetsIn(const std::string& path) {
    // Opens the file read-only; the URL is released straight after the open, whether or not the
    // open succeeded.
    CFURLRef url = CFURLCreateWithFileSystemPath(path, kCFURLPOSIXPathStyle, false);
    AudioFileID f = nullptr;
    OSStatus s = AudioFileOpenURL(url, kAudioFileReadPermission, 0, &f);
    CFRelease(url);
    // A file that can't be opened, such as a take not yet created, reads as -1, apart from an
    // empty take's 0.
    if (s != 0)
        return -1;
    UInt64 n = 0;
    UInt32 size = sizeof n;
    // The status of this read is not checked, so a file whose packet count can't be read reports
    // 0.
    AudioFileGetProperty(f, kAudioFilePropertyAudioDataPacketCount, &size, &n);
    AudioFileClose(f);
    return static_cast<std::int64_t>(n);
}

// The tone the device generated, frames [0, frames), interleaved.
std::vector<std::int16_t> tone(const tavrel::VirtualAudioConfig& c, std::uint64_t frames,
                               UInt32 channels) {
    // Frame-major order: each frame's channels follow one another, as in the take's interleaved
    // PCM. Two stereo frames give four values: frame 0 ch 0, frame 0 ch 1, frame 1 ch 0, frame 1
    // ch 1.
    std::vector<std::int16_t> s;
    for (std::uint64_t n = 0; n < frames; ++n)
        for (UInt32 ch = 0; ch < channels; ++ch)
            s.push_back(VirtualAudioDevice::toneSample(c, n, ch));
    return s;
}

} // namespace

// Tests that never call installDevice count frames at 44100 per second in one channel, as their
// numbers show: 0.7 s gives 30870 packets.
class AQRecorderTest : public EngineFixture {};

TEST_F(AQRecorderTest, TakeIsReadByOtherToolsAndHoldsExactlyTheGeneratedSamples) {
    struct Case {
        double rate;
        UInt32 channels;
        UInt32 bufferBytes;
    };
    // bufferBytes is the size of one half-second buffer: 22050 frames × 2 bytes × 1 channel =
    // 44100, and 24000 × 2 × 2 = 96000.
    for (Case c : {Case{44100, 1, 44100}, Case{48000, 2, 96000}}) {
        SCOPED_TRACE(c.rate);
        // A new device for each case; the recording format checked below follows this device's
        // rate and channel count.
        installDevice(c.rate, c.channels);
        AQRecorder recorder;
        EXPECT_FALSE(recorder.isRecording());
        recorder.beginRecording("recordedFile.caf");
        ASSERT_TRUE(recorder.isRecording());
        ASSERT_NE(recorder.audioQueue(), nullptr);
        // 16-bit integer samples, one frame per packet, so bytes per packet and per frame are both
        // 2 × channels.
        CAStreamBasicDescription f = recorder.recordingFormat();
        EXPECT_EQ(f.mSampleRate, c.rate);
        EXPECT_EQ(f.mFormatID, kAudioFormatLinearPCM);
        EXPECT_EQ(f.mFormatFlags, 12u);
        EXPECT_EQ(f.mBytesPerFrame, 2 * c.channels);
        EXPECT_EQ(f.mBytesPerPacket, 2 * c.channels);
        EXPECT_EQ(f.mFramesPerPacket, 1u);
        EXPECT_EQ(f.mChannelsPerFrame, c.channels);
        EXPECT_EQ(f.mBitsPerChannel, 16u);

        // Buffers of half a second: nothing reaches the file until the first one is full.
        const auto half = static_cast<std::uint64_t>(c.rate / 2);
        // At 44100 this is 22049 frames: the first buffer is one frame short of full, so the file
        // still holds no packets.
        device->advanceFrames(half - 1);
        EXPECT_EQ(packetsIn(takePath()), 0);
        device->advanceFrames(1);
        // The one extra frame completes the buffer, and all of it lands in the file at once: 22050
        // packets × 2 bytes × 1 channel equals the case's 44100 bytes.
        EXPECT_EQ(packetsIn(takePath()) * 2 * c.channels, c.bufferBytes);

        // Brings the total to 0.8 s, e.g. 35280 − 22050 = 13230 frames at 44100. This leaves the
        // second buffer part filled.
        device->advanceFrames(static_cast<std::uint64_t>(c.rate * 0.8) - half);
        // Ending writes the part-filled buffer too, so the count checked below is the full 0.8 s
        // rather than a whole number of buffers.
        recorder.endRecording();
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_EQ(recorder.audioQueue(), nullptr);

        const auto frames = static_cast<std::int64_t>(c.rate * 0.8);
        // The ffprobe, sndfileInfo and cafinfo helpers each read the take on their own; all must
        // agree on its length and layout.
        PeerView ff = ffprobe(takePath());
        EXPECT_EQ(ff.codec, "pcm_s16le");
        EXPECT_EQ(ff.rate, static_cast<int>(c.rate));
        EXPECT_EQ(ff.channels, static_cast<int>(c.channels));
        EXPECT_EQ(ff.frames, frames);
        PeerView sf = sndfileInfo(takePath());
        EXPECT_EQ(sf.codec, "0x10180002"); // CAF, 16-bit PCM, little-endian
        EXPECT_EQ(sf.rate, static_cast<int>(c.rate));
        EXPECT_EQ(sf.channels, static_cast<int>(c.channels));
        EXPECT_EQ(sf.frames, frames);
        CommandResult info = cafinfo(takePath());
        EXPECT_EQ(info.exitCode, 0) << info.output;
        EXPECT_NE(info.output.find("\"format_flags\": 2,"), std::string::npos);
        // The decoded samples must equal the generated tone exactly, frame for frame, not just in
        // count.
        EXPECT_TRUE(ffmpegSamples(takePath()) == tone(config, frames, c.channels));
    }
}

TEST_F(AQRecorderTest, PauseAndResumeContinueTheSameFile) {
    AQRecorder recorder;
    recorder.beginRecording("recordedFile.caf");
    // 0.7 s at 44100 is 30870 frames, more than one half-second buffer, so the pause must also
    // hand over the part-filled second buffer.
    device->advanceSeconds(0.7);
    recorder.pauseRecording();
    EXPECT_FALSE(recorder.isRecording());
    device->advanceSeconds(1.0); // nothing is captured while paused
    // Everything recorded before the pause is in the file while it lasts, part of a buffer too:
    // a take killed while paused loses nothing.
    EXPECT_EQ(packetsIn(takePath()), 30870);
    EXPECT_EQ(sndfileInfo(takePath()).frames, 30870);
    // Resuming reports 0 and goes on capturing into the same file.
    EXPECT_EQ(recorder.resumeRecording(), 0);
    EXPECT_TRUE(recorder.isRecording());
    device->advanceSeconds(0.6);
    recorder.pauseRecording();
    EXPECT_EQ(recorder.resumeRecording(), 0);
    // Many short stretches: every buffer handed over at a pause comes back into circulation.
    for (int i = 0; i < 8; ++i) {
        device->advanceSeconds(0.05);
        recorder.pauseRecording();
        EXPECT_EQ(recorder.resumeRecording(), 0);
    }
    device->advanceSeconds(0.25);
    recorder.endRecording();
    // No frame was lost for want of a free buffer across all the pauses.
    EXPECT_EQ(device->inputOverrunFrames(), 0u);
    // 0.7 + 0.6 + 0.4 + 0.25 = 1.95 s, which is 85995 frames; the second spent paused adds
    // nothing.
    const std::int64_t frames = std::llround(44100 * (0.7 + 0.6 + 8 * 0.05 + 0.25));
    EXPECT_EQ(packetsIn(takePath()), frames);
    EXPECT_EQ(sndfileInfo(takePath()).frames, frames);
    // The pauses leave no gap and no marker: the stretches join up.
    EXPECT_TRUE(ffmpegSamples(takePath()) == tone(config, frames, 1));
}

TEST_F(AQRecorderTest, ANewTakeReplacesAnOldFileOfTheSameName) {
    tavrel::Folders::ensureDirectory(tavrel::Folders::temporaryDirectory());
    // A 500000-byte filler file sits where the take will be written.
    writeFile(takePath(), std::vector<std::uint8_t>(500000, 0x55));
    AQRecorder recorder;
    recorder.beginRecording("recordedFile.caf");
    device->advanceSeconds(0.1);
    recorder.endRecording();
    // The size is far below the old 500000 bytes, so none of the old content survives: 4410 frames
    // of 2 bytes plus 68 further bytes.
    EXPECT_EQ(readFile(takePath()).size(), 68u + 4410 * 2);
    EXPECT_EQ(sndfileInfo(takePath()).frames, 4410);
}

TEST_F(AQRecorderTest, AnEmptyBufferWritesNothingAndGoesBackIntoCirculation) {
    AQRecorder recorder;
    recorder.beginRecording("recordedFile.caf");
    // Each of the three buffers comes back once with no packets in it.
    for (int i = 0; i < 3; ++i)
        device->handBackEmptyInputBuffers();
    // Buffers handed back empty add no packets to the file.
    EXPECT_EQ(packetsIn(takePath()), 0);
    device->advanceSeconds(1.5);
    // 1.5 s is 66150 frames, three full buffers. Had an empty buffer not gone back into the queue,
    // frames would be lost as overrun, and the check below would fail.
    EXPECT_EQ(packetsIn(takePath()), 66150); // all three buffers still circulate
    EXPECT_EQ(device->inputOverrunFrames(), 0u);
    recorder.endRecording();
}

TEST_F(AQRecorderTest, AFailedStepIsLoggedOnceAndAbandonsTheRest) {
    struct Case {
        const char* name;
        // arrange breaks one step before beginRecording runs; log is the whole stderr text
        // expected; queueHeld says whether the audio queue already exists when the failing step is
        // reached.
        std::function<void(EngineFixture*)> arrange;
        const char* log;
        bool queueHeld;
    };
    const Case cases[] = {
        {"session not initialised",
         [](EngineFixture*) { tavrel::AudioBackend::installVirtual({}); },
         "Error: couldn't get hardware sample rate ('!ini')\n", false},
        {"no microphone",
         [](EngineFixture*) { tavrel::AudioBackend::virtualDevice()->setInputAvailable(false); },
         "Error: AudioQueueNewInput failed ('qdv?')\n", false},
        {"temporary folder is a file",
         [](EngineFixture*) {
             tavrel::Folders::ensureDirectory(tavrel::Folders::dataHome());
             std::string tmp = tavrel::Folders::temporaryDirectory();
             // The temporary directory's path loses its last character, and a one-byte file is
             // written at the result, so the take can't be created there.
             tmp.pop_back();
             writeFile(tmp, {1});
         },
         "Error: AudioFileCreateWithURL failed (-43)\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new data home for each case keeps one case's broken folders from reaching the next.
        setenv("XDG_DATA_HOME", makeTempDir().c_str(), 1);
        installDevice(44100, 1);
        c.arrange(this);
        AQRecorder recorder;
        // Only beginRecording's output is captured, so the expected text is all it prints: one
        // line, and no message from any later step.
        testing::internal::CaptureStderr();
        recorder.beginRecording("recordedFile.caf");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
        EXPECT_FALSE(recorder.isRecording());
        // Only the file-creation case fails after the queue was made, so only there does the
        // recorder still hold a queue.
        EXPECT_EQ(recorder.audioQueue() != nullptr, c.queueHeld);
        // The first case's arrange installs a new virtual device, so the fixture's pointer is
        // refreshed before advancing it.
        device = tavrel::AudioBackend::virtualDevice();
        device->advanceSeconds(1); // nothing runs
        EXPECT_FALSE(tavrel::Folders::fileExists(takePath()));
        // After a failed begin it must still leave audioQueue null, whether or not a queue was
        // held.
        recorder.endRecording(); // lets go of what was held
        EXPECT_EQ(recorder.audioQueue(), nullptr);
    }
}

TEST_F(AQRecorderTest, BeginningAgainFinishesATakeLeftPaused) {
    AQRecorder recorder;
    recorder.beginRecording("first.caf");
    device->advanceSeconds(0.7);
    recorder.pauseRecording();
    // Beginning a new take while the first is paused must finish the first file before recording
    // into second.caf.
    recorder.beginRecording("second.caf");
    EXPECT_TRUE(recorder.isRecording());
    device->advanceSeconds(0.5);
    recorder.endRecording();
    // The first take keeps the samples captured before its pause, the part buffer included.
    EXPECT_EQ(packetsIn(takePath("first.caf")), std::llround(44100 * 0.7));
    // The second take's 0.5 s is exactly one buffer of 22050 frames.
    EXPECT_EQ(packetsIn(takePath("second.caf")), 22050);
}

TEST_F(AQRecorderTest, ARecorderDestroyedMidTakeHandsNothingBackToItsGoneQueue) {
    // In real time, so a buffer is still on its way to the callback as the recorder goes.
    config.clock = tavrel::VirtualAudioConfig::Clock::RealTime;
    // The device is reinstalled with the real-time clock, and the session is initialised again
    // before any recorder starts.
    device = &tavrel::AudioBackend::installVirtual(config);
    ASSERT_EQ(AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr), 0);
    // Five rounds, because whether a buffer is still in flight when the recorder goes depends on
    // timing.
    for (int i = 0; i < 5; ++i) {
        StderrCapture errors;
        {
            AQRecorder recorder;
            recorder.beginRecording("recordedFile.caf");
            ASSERT_TRUE(recorder.isRecording());
            // The empty buffers are handed back just before the recorder's scope ends, so their
            // callbacks may still be pending as it is destroyed. Any error printed then fails the
            // round.
            device->handBackEmptyInputBuffers();
        }
        EXPECT_EQ(errors.text(), "");
    }
}

TEST_F(AQRecorderTest, TheInputCallbackAllocatesNothing) {
    installDevice(48000, 2);
    AQRecorder recorder;
    recorder.beginRecording("recordedFile.caf");
    device->advanceSeconds(1.0); // the callback thread is up and has run
    // Stepped, the device runs on this thread: what is counted is the callback thread's.
    tavrel::testing::allocations::start();
    device->advanceSeconds(10.0);
    const long allocations = tavrel::testing::allocations::stop();
    recorder.endRecording();
    // 1 s of warm-up plus 10 s counted: 11 × 48000 = 528000 packets, so the counted stretch really
    // recorded.
    EXPECT_EQ(packetsIn(takePath()), 48000 * 11);
    EXPECT_EQ(allocations, 0);
}

TEST_F(AQRecorderTest, AProcessKilledMidTakeLeavesAFileEveryToolReads) {
    struct Case {
        int rate;
        int channels;
    };
    for (Case c : {Case{44100, 1}, Case{48000, 2}}) {
        SCOPED_TRACE(c.rate);
        // A take left by the previous case would satisfy the wait for packets below, so it is
        // removed first.
        std::remove(takePath().c_str());
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the pipe's write end and its copy of the read end is closed;
        // with the parent's write end closed as well, a child that dies without writing gives the
        // parent end of file.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string rate = std::to_string(c.rate), channels = std::to_string(c.channels);
        char* argv[] = {const_cast<char*>(TAKE_WRITER), rate.data(), channels.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, TAKE_WRITER, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        char line[16] = {};
        // The child announces its take with "recording\n", 10 bytes; the zero-filled 16-byte
        // buffer keeps a terminator after them for ASSERT_STREQ.
        ASSERT_EQ(read(out[0], line, 10), 10);
        close(out[0]);
        ASSERT_STREQ(line, "recording\n");
        // Wait for a few buffers to reach the file, then kill it at no particular moment.
        const std::int64_t buffer = c.rate / 2;
        // Polls every 10 ms for at most about 10 s, until two buffers have reached the file.
        for (int i = 0; i < 1000 && packetsIn(takePath()) < 2 * buffer; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(170));
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // SIGKILL gives the child no chance to finish the file; what is checked is only what was
        // on disk when it died.
        EXPECT_TRUE(WIFSIGNALED(status));

        std::int64_t frames = packetsIn(takePath());
        EXPECT_GE(frames, 2 * buffer);
        // Buffers reach the file whole, so a kill never leaves a part buffer: 2 buffers at 44100
        // are 44100 frames, 3 are 66150.
        EXPECT_EQ(frames % buffer, 0) << "whole buffers only";
        PeerView ff = ffprobe(takePath());
        PeerView sf = sndfileInfo(takePath());
        EXPECT_EQ(ff.frames, frames);
        EXPECT_EQ(ff.channels, c.channels);
        EXPECT_TRUE(sf.ok);
        EXPECT_EQ(sf.frames, frames);
        // This local shadows the tone helper, so the call below reaches the helper as ::tone. Only
        // the rate is set; every other setting stays at the config's defaults.
        tavrel::VirtualAudioConfig tone;
        tone.sampleRate = c.rate;
        EXPECT_TRUE(ffmpegSamples(takePath()) ==
                    ::tone(tone, static_cast<std::uint64_t>(frames), c.channels));
    }
}

TEST_F(AQRecorderTest, RecordsWhatAnInputFileHoldsThenSilence) {
    // A big-endian file made by ffmpeg feeds the device; the take must hold its samples.
    const std::string source = corpusFile("ff_mono44k_s16be_0.25s.caf");
    config.input = tavrel::VirtualAudioConfig::Input::File;
    config.inputFile = source;
    device = &tavrel::AudioBackend::installVirtual(config);
    ASSERT_EQ(AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr), 0);
    AQRecorder recorder;
    recorder.beginRecording("recordedFile.caf");
    // 0.5 s at 44100 is 22050 frames, twice the input file's length.
    device->advanceSeconds(0.5);
    recorder.endRecording();
    std::vector<std::int16_t> expected = ffmpegSamples(source);
    // 0.25 s of mono at 44100 is 11025 samples; after that the device gives silence, so the zero
    // padding up to 22050 is what the take must hold.
    ASSERT_EQ(expected.size(), 11025u);
    expected.resize(22050, 0);
    EXPECT_TRUE(ffmpegSamples(takePath()) == expected);
}
