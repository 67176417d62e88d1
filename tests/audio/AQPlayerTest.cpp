// The player on the virtual output: reference files played back sample for sample.
#include "EngineFixture.h"

#include "audio/AQPlayer.h"
#include "audio/AQRecorder.h"
#include "platform/notifications/NotificationCenter.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace audiotest;

namespace {

// Reads the data format stored in the file at `path`; if the file cannot be opened the description
// comes back all zero, and the URL is released either way.
AudioStreamBasicDescription formatOf(const std::string& path) {
    CFURLRef url = CFURLCreateWithFileSystemPath(path, kCFURLPOSIXPathStyle, false);
    AudioFileID f = nullptr;
    AudioStreamBasicDescription d{};
    if (AudioFileOpenURL(url, kAudioFileReadPermission, 0, &f) == 0) {
        UInt32 size = sizeof d;
        AudioFileGetProperty(f, kAudioFilePropertyDataFormat, &size, &d);
        AudioFileClose(f);
    }
    CFRelease(url);
    return d;
}

} // namespace

// Every test here counts the "playbackQueueStopped" announcements in `stops`, so it can check that
// a stop is announced exactly once and only once.
class AQPlayerTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Each announcement is expected to come with no sender; the observer registered here is
        // removed in TearDown.
        observer = tavrel::NotificationCenter::defaultCenter().addObserver(
            "playbackQueueStopped", nullptr, [this](const tavrel::Notification& n) {
                EXPECT_EQ(n.sender, nullptr);
                ++stops;
            });
    }
    void TearDown() override {
        tavrel::NotificationCenter::defaultCenter().removeObserver(observer);
    }

    // Runs device and loop until the player's stop is announced (or `limit` seconds pass).
    void playUntilStopped(double limit = 10) {
        // Steps in 0.05 s slices, so the default 10 s limit allows at most 200 slices before
        // giving up with `stops` unchanged.
        int before = stops;
        for (double t = 0; t < limit && stops == before; t += 0.05)
            play(0.05);
    }

    int stops = 0;
    tavrel::NotificationCenter::ObserverId observer = 0;
};

// For each readable linear PCM reference file, the expected output is the file's raw audio bytes,
// taken from `audioOffset` for `packets * bytesPerPacket` bytes.
TEST_F(AQPlayerTest, LinearPCMReferenceFilesPlaySampleForSampleThenStopOnce) {
    for (const ExpectedCaf& e : expectedCorpus()) {
        // The `rfind(…, 0) == 0` form is a prefix test, which skips the deliberately broken "bad_"
        // files.
        if (e.formatId != "lpcm" || e.name.rfind("bad_", 0) == 0)
            continue;
        SCOPED_TRACE(e.name);
        AQPlayer player;
        player.loadFile(corpusFile(e.name));
        ASSERT_NE(player.audioQueue(), nullptr);
        std::vector<std::uint8_t> raw = readFile(corpusFile(e.name));
        std::vector<std::uint8_t> audio(raw.begin() + e.audioOffset,
                                        raw.begin() + e.audioOffset + e.packets * e.bytesPerPacket);
        for (int round = 0; round < 2; ++round) { // and again from the first packet
            // Throws away output left over from the round before, so the comparison below sees
            // only this round.
            device->takeOutput();
            stops = 0;
            ASSERT_EQ(player.startPlayback(false), 0);
            playUntilStopped();
            EXPECT_EQ(stops, 1);
            EXPECT_FALSE(player.isPlaying());
            // Half a second more must bring no second announcement for the same stop.
            play(0.5);
            EXPECT_EQ(stops, 1) << "one announcement per stop";
            EXPECT_TRUE(device->takeOutput() == audio) << "round " << round;
            AudioStreamBasicDescription out = device->outputFormat();
            AudioStreamBasicDescription in = formatOf(corpusFile(e.name));
            // The output format is compared byte for byte with the file's own, but only when there
            // was audio to play.
            if (!audio.empty()) {
                EXPECT_EQ(std::memcmp(&out, &in, sizeof out), 0);
            }
        }
    }
}

// Half a second of packets, kept between 16384 and 65536 bytes: 48000 stereo wants 24000 × 4 =
// 96000 bytes, is cut to 65536 and so holds 16384 packets; 8000 mono wants only 8000 bytes and is
// raised to 16384.
TEST_F(AQPlayerTest, BuffersHoldHalfASecondWithinTheirLimits) {
    struct Case {
        const char* name;
        AudioStreamBasicDescription format;
        UInt32 maxPacket;
        UInt32 bytes, packets;
    };
    const Case cases[] = {
        {"44100 mono 16-bit",
         {44100, kAudioFormatLinearPCM, 12, 2, 1, 2, 1, 16, 0},
         2,
         44100,
         22050},
        {"48000 stereo 16-bit",
         {48000, kAudioFormatLinearPCM, 12, 4, 1, 4, 2, 16, 0},
         4,
         65536,
         16384},
        {"8000 mono 16-bit", {8000, kAudioFormatLinearPCM, 12, 2, 1, 2, 1, 16, 0}, 2, 16384, 8192},
        {"no frames per packet", {44100, fourCC("vbrx"), 0, 0, 0, 0, 1, 0, 0}, 1500, 65536, 43},
        {"compressed 1024 frames",
         {44100, kAudioFormatMPEG4AAC, 0, 0, 1024, 0, 2, 0, 0},
         1536,
         33075,
         21},
        {"empty variable file", {44100, kAudioFormatALAC, 0, 0, 4096, 0, 1, 0, 0}, 0, 16384, 16384},
    };
    for (const Case& c : cases) {
        AQPlayer::Sizing s = AQPlayer::bufferSizing(c.format, c.maxPacket, 0.5);
        EXPECT_EQ(s.bufferByteSize, c.bytes) << c.name;
        EXPECT_EQ(s.packetsPerBuffer, c.packets) << c.name;
    }
}

// Compressed files load quietly and get their buffers of 16384 bytes each, but starting them
// reports that no codec is found and nothing reaches the output.
TEST_F(AQPlayerTest, CompressedReferenceFilesAreSizedButRefusedForDecoding) {
    struct Case {
        const char* name;
        UInt32 packetsPerBuffer;
        UInt32 descriptions;
    };
    const Case cases[] = {
        {"ff_mono44k_alac_0.5s.caf", 16384 / 1642, 16384 / 1642},
        {"sf_mono8k_alac16_1s.caf", 16384 / 2836, 16384 / 2836},
        {"ff_mono48k_opus_0.5s.caf", 16384 / 157, 16384 / 157},
        {"ff_mono44k_ima4_0.5s.caf", 16384 / 34, 0}, // constant packets: no descriptions
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AQPlayer player;
        // Loading must write nothing to standard error for these files.
        testing::internal::CaptureStderr();
        player.loadFile(corpusFile(c.name));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_NE(player.audioQueue(), nullptr);
        EXPECT_EQ(player.packetsInBuffer(), c.packetsPerBuffer);
        for (int i = 0; i < AQPlayer::kNumberBuffers; ++i) {
            ASSERT_NE(player.buffer(i), nullptr);
            EXPECT_EQ(player.buffer(i)->mAudioDataBytesCapacity, 16384u);
            EXPECT_EQ(player.buffer(i)->mPacketDescriptionCapacity, c.descriptions);
        }
        EXPECT_EQ(player.startPlayback(false), kAudioQueueErr_CodecNotFound);
        play(0.2);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_TRUE(device->takeOutput().empty());
    }
}

TEST_F(AQPlayerTest, PausingKeepsPlayingTrueAndResumingLosesNothing) {
    const std::string file = corpusFile("ff_mono44k_s16le_1s.caf");
    std::vector<std::uint8_t> raw = readFile(file);
    // In this file the audio data begins at byte 92.
    std::vector<std::uint8_t> audio(raw.begin() + 92, raw.end());
    AQPlayer player;
    player.loadFile(file);
    ASSERT_EQ(player.startPlayback(false), 0);
    play(0.3);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.pausePlayback(), 0);
    play(0.5);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(stops, 0);
    // What was heard before the pause; the resumed part must continue at exactly this byte.
    std::size_t heard = device->takeOutput().size();
    play(0.5);
    EXPECT_TRUE(device->takeOutput().empty()) << "nothing plays while paused";
    ASSERT_EQ(player.startPlayback(true), 0);
    playUntilStopped();
    std::vector<std::uint8_t> rest = device->takeOutput();
    EXPECT_EQ(stops, 1);
    // Paused and resumed output together make up the whole file, with no gap and no repeat.
    ASSERT_EQ(heard + rest.size(), audio.size());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), audio.begin() + heard));

    // A stop is announced once, and playing again starts at the first packet.
    ASSERT_EQ(player.startPlayback(false), 0);
    play(0.2);
    // A stop by hand is announced too, bringing the count to two.
    EXPECT_EQ(player.stopPlayback(), 0);
    play(0.2);
    EXPECT_EQ(stops, 2);
    EXPECT_FALSE(player.isPlaying());
    device->takeOutput();
    ASSERT_EQ(player.startPlayback(false), 0);
    playUntilStopped();
    EXPECT_TRUE(device->takeOutput() == audio);
}

// A path that cannot be parsed, a missing file and a file with a bad header each leave the player
// without a queue and report the failure on standard error.
TEST_F(AQPlayerTest, PathsAndFilesThatCannotBePlayed) {
    AQPlayer player;
    testing::internal::CaptureStderr();
    player.loadFile("");
    // In the log, not on standard output.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("] can't parse file path\n"),
              std::string::npos);
    EXPECT_EQ(player.audioQueue(), nullptr);

    testing::internal::CaptureStderr();
    player.loadFile(home.path() + "/missing.caf");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: can't open file (-43)\n");
    EXPECT_EQ(player.audioQueue(), nullptr);

    testing::internal::CaptureStderr();
    player.loadFile(corpusFile("bad_mono44k_s16le_flags12.caf"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: can't open file ('fmt?')\n");

    // A file with no packets at all: the bound is 0 and nothing divides by it.
    CFURLRef url =
        CFURLCreateWithFileSystemPath(home.path() + "/empty.caf", kCFURLPOSIXPathStyle, false);
    AudioStreamBasicDescription f{44100, kAudioFormatLinearPCM, 12, 2, 1, 2, 1, 16, 0};
    AudioFileID id = nullptr;
    // A CAF with a format but no packets written to it.
    ASSERT_EQ(AudioFileCreateWithURL(url, kAudioFileCAFType, &f, kAudioFileFlags_EraseFile, &id),
              0);
    AudioFileClose(id);
    CFRelease(url);
    player.loadFile(home.path() + "/empty.caf");
    ASSERT_EQ(player.startPlayback(false), 0);
    playUntilStopped();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(device->takeOutput().empty());
}

// While a file is held, loading another path disposes of the old queue and builds a new one, yet
// what plays is still the held file.
TEST_F(AQPlayerTest, LoadingWhileAFileIsHeldOnlyBuildsAnotherQueue) {
    AQPlayer player;
    std::string held = home.path() + "/held.caf";
    writeFile(held, readFile(corpusFile("sf_mono8k_s16le_1s.caf")));
    player.loadFile(held);
    AudioQueueRef first = player.audioQueue();
    ASSERT_NE(first, nullptr);
    // On POSIX an unlinked file stays readable through a handle that is already open.
    std::remove(held.c_str()); // the open file stays readable
    player.loadFile(corpusFile("ff_stereo48k_s16le_0.5s.caf"));
    ASSERT_NE(player.audioQueue(), nullptr);
    EXPECT_EQ(AudioQueueStart(first, nullptr), kAudio_ParamError) << "the old queue is gone";
    ASSERT_EQ(player.startPlayback(false), 0);
    playUntilStopped();
    std::vector<std::uint8_t> raw = readFile(corpusFile("sf_mono8k_s16le_1s.caf"));
    // The output matches the held 8 kHz file from byte 4096, not the 48 kHz file just named.
    EXPECT_TRUE(device->takeOutput() == std::vector<std::uint8_t>(raw.begin() + 4096, raw.end()));

    // Released with the file, the player opens the new path.
    player.releaseQueue(true);
    // After `releaseQueue(true)` the player holds no file, so the next load really opens the new
    // path.
    EXPECT_EQ(player.audioQueue(), nullptr);
    player.loadFile(corpusFile("ff_stereo48k_s16le_0.5s.caf"));
    ASSERT_EQ(player.startPlayback(false), 0);
    playUntilStopped();
    // 0.5 s at 48000 frames of 4 bytes each (stereo 16-bit) gives 96000 bytes.
    EXPECT_EQ(device->takeOutput().size(), 96000u);
}

TEST_F(AQPlayerTest, ATakeJustRecordedPlaysBack) {
    // Recorder and player over one device: what was captured is what is played.
    AQPlayer player;
    {
        AQRecorder recorder;
        // The recorder is scoped so that it is destroyed before the player opens the take.
        recorder.beginRecording("recordedFile.caf");
        device->advanceSeconds(0.9);
        recorder.endRecording();
    }
    player.loadFile(takePath());
    ASSERT_EQ(player.startPlayback(false), 0);
    playUntilStopped();
    std::vector<std::uint8_t> out = device->takeOutput();
    // 0.9 s at 44100 Hz is 39690 frames, each a 2-byte mono sample.
    ASSERT_EQ(out.size(), 2u * 39690);
    for (std::uint64_t n = 0; n < 39690; ++n) {
        std::int16_t s;
        std::memcpy(&s, out.data() + 2 * n, 2);
        // Each frame must be the tone sample the virtual device generated for that frame on
        // channel 0.
        ASSERT_EQ(s, tavrel::VirtualAudioDevice::toneSample(config, n, 0)) << n;
    }
}

TEST_F(AQPlayerTest, TheVirtualOutputCanBeWrittenToAFile) {
    config.outputFile = home.path() + "/out.caf";
    // The device is installed again so that the output file setting takes effect.
    device = &tavrel::AudioBackend::installVirtual(config);
    const std::string file = corpusFile("sf_stereo44k_f32le_0.25s.caf");
    AQPlayer player;
    player.loadFile(file);
    ASSERT_EQ(player.startPlayback(false), 0);
    playUntilStopped();
    PeerView sf = sndfileInfo(config.outputFile);
    EXPECT_EQ(sf.codec, "0x10180006"); // 32-bit float, as the file played
    // 0.25 s at 44100 Hz is 11025 frames.
    EXPECT_EQ(sf.frames, 11025);
    EXPECT_TRUE(ffmpegSamples(config.outputFile) == ffmpegSamples(file));
}
