// Conversions between memos and the common formats, with real files checked by ffprobe,
// sndfile-info, cafinfo.py and our own CAF reader.
#include "FileFaults.h"
#include "SteppedAudio.h"
#include "TestSupport.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/CafWriter.h"
#include "platform/audio/LinearPCM.h"
#include "platform/audioplayer/AudioPlayer.h"
#include "platform/files/TemporaryMemos.h"
#include "platform/soundfile/SoundFileConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace audiotest;
using tavrel::ExportFormat;
using tavrel::Outcome;
using tavrel::SoundFileConverter;

namespace {

namespace faults = tavrel::testing::fileFaults;

// Lists every entry in the folder, hidden ones and subfolders included, sorted because
// directory_iterator gives no fixed order; tests compare the result with an exact vector, so any
// leftover temporary beside the output fails them.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What our own reader (the one the player opens files with) finds in a CAF.
struct CafContents {
    // Holds the result of the last call made, and later calls run only while it is 0, so a nonzero
    // value is the first failing step's status.
    OSStatus status = -1;
    AudioStreamBasicDescription format{};
    // Interleaved 16-bit samples as read from the file; empty when any step fails or the packets
    // have no fixed size.
    std::vector<std::int16_t> samples;
};

// Opens the file, reads its data format and packet count, then reads every packet in one call;
// each step runs only if the one before it succeeded, and the file is closed on every path after a
// successful open.
CafContents readCaf(const std::string& path) {
    CafContents c;
    // The URL is released right after the open because it is needed for nothing else.
    CFURLRef url = CFURLCreateWithFileSystemPath(path, kCFURLPOSIXPathStyle, false);
    AudioFileID id = nullptr;
    c.status = AudioFileOpenURL(url, kAudioFileReadPermission, 0, &id);
    CFRelease(url);
    if (c.status != 0)
        return c;
    // size goes in as the buffer's capacity and comes back as the bytes written, so it is reset
    // before the second property read.
    UInt32 size = sizeof c.format;
    c.status = AudioFileGetProperty(id, kAudioFilePropertyDataFormat, &size, &c.format);
    UInt64 packets = 0;
    size = sizeof packets;
    if (c.status == 0)
        c.status =
            AudioFileGetProperty(id, kAudioFilePropertyAudioDataPacketCount, &size, &packets);
    // Only constant-size packets can be read this way: the buffer is packets times bytes per
    // packet, for example 44100 packets of 2 bytes gives 88200 bytes for one second of 44.1 kHz
    // mono.
    if (c.status == 0 && c.format.mBytesPerPacket > 0) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(packets) *
                                        c.format.mBytesPerPacket);
        UInt32 n = static_cast<UInt32>(packets), got = 0;
        // got comes back as the number of bytes read, so halving it gives the count of 2-byte
        // samples, the only sample size the memos checked here use.
        c.status = AudioFileReadPackets(id, false, &got, nullptr, 0, &n, bytes.data());
        c.samples.resize(got / 2);
        std::memcpy(c.samples.data(), bytes.data(), c.samples.size() * 2);
    }
    AudioFileClose(id);
    return c;
}

// A take as the recorder writes one: 16-bit native-order linear PCM, one tone per channel.
std::vector<std::int16_t> writeTake(const std::string& path, double rate, UInt32 channels,
                                    UInt32 frames) {
    // Builds the recorder's format with no big-endian flag, so samples are in native order; each
    // packet is one frame of channels × 2 bytes.
    AudioStreamBasicDescription format{};
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
    format.mBitsPerChannel = 16;
    format.mBytesPerPacket = format.mBytesPerFrame = 2 * channels;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = channels;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * channels);
    // Channel c carries a 440·(c+1) Hz tone at amplitude 8000, interleaved at index f·channels +
    // c; at 48 kHz stereo, channel 0 is 440 Hz and channel 1 is 880 Hz, and frame 0 is 0 on both.
    for (UInt32 f = 0; f < frames; ++f)
        for (UInt32 c = 0; c < channels; ++c)
            samples[f * channels + c] = static_cast<std::int16_t>(
                std::lround(8000 * std::sin(2 * M_PI * 440 * (c + 1) * f / rate)));
    // A failed create is recorded by the EXPECT and gives an empty vector, so callers comparing
    // against the returned samples fail instead of crashing.
    std::unique_ptr<tavrel::CafWriter> writer;
    EXPECT_EQ(tavrel::CafWriter::create(path, format, false, &writer), 0);
    if (!writer)
        return {};
    // n goes in as the packets offered and comes back as the packets written, starting at packet
    // 0; 144000 stereo frames are 576000 bytes.
    UInt32 n = frames;
    EXPECT_EQ(writer->writePackets(0, &n, frames * format.mBytesPerPacket, samples.data()), 0);
    EXPECT_EQ(n, frames);
    // The writer is closed before returning so that readers open a finished file.
    EXPECT_EQ(writer->close(), 0);
    return samples;
}

// The memo made from `source` is a take our reader and the peers read alike, with the source's
// rate, channels, frames and samples (as ffmpeg decodes the source to 16 bits).
void expectMemoOf(const std::string& source, const std::string& memo, int rate, int channels,
                  std::int64_t frames) {
    // Our reader's status is asserted first, because every later check reads its format and
    // samples.
    CafContents ours = readCaf(memo);
    ASSERT_EQ(ours.status, 0);
    EXPECT_EQ(ours.format.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(ours.format.mFormatFlags,
              kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked);
    EXPECT_EQ(ours.format.mBitsPerChannel, 16u);
    EXPECT_EQ(ours.format.mFramesPerPacket, 1u);
    // One packet is one frame of 16-bit samples, so stereo gives 4 bytes and mono 2.
    EXPECT_EQ(ours.format.mBytesPerPacket, 2u * channels);
    EXPECT_EQ(ours.format.mSampleRate, rate);
    EXPECT_EQ(ours.format.mChannelsPerFrame, static_cast<UInt32>(channels));
    EXPECT_EQ(static_cast<std::int64_t>(ours.samples.size()), frames * channels);

    // Two independent readers must agree on rate, channels and frame count, and cafinfo must
    // accept the file; its output is printed on failure.
    PeerView sf = sndfileInfo(memo);
    EXPECT_TRUE(sf.ok);
    EXPECT_EQ(sf.rate, rate);
    EXPECT_EQ(sf.channels, channels);
    EXPECT_EQ(sf.frames, frames);
    PeerView ff = ffprobe(memo);
    EXPECT_EQ(ff.codec, "pcm_s16le");
    EXPECT_EQ(ff.frames, frames);
    CommandResult info = cafinfo(memo);
    EXPECT_EQ(info.exitCode, 0) << info.output;

    // Samples are compared both ways: what our reader finds equals ffmpeg's decoding of the
    // source, and ffmpeg's decoding of the memo equals what our reader finds.
    EXPECT_EQ(ours.samples, ffmpegSamples(source));
    EXPECT_EQ(ffmpegSamples(memo), ours.samples);
}

// Each parameter is a corpus file name whose expected rate, channels and frame count come from
// expectedCorpus.
class CorpusImport : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusImport, MakesATakeOfTheSameAudio) {
    const std::string name = GetParam();
    auto corpus = expectedCorpus();
    auto row = std::find_if(corpus.begin(), corpus.end(),
                            [&](const ExpectedCaf& e) { return e.name == name; });
    // A name missing from the expected table stops the test here rather than dereferencing end().
    ASSERT_NE(row, corpus.end());
    const std::string dir = makeTempDir();
    const std::string memo = dir + "/memo.caf";
    const Outcome<> imported = SoundFileConverter::importToCaf(corpusFile(name), memo);
    ASSERT_TRUE(imported.ok()) << imported.error();
    // Only memo.caf may be in the folder after the import, so any temporary left behind fails the
    // test.
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"memo.caf"});
    // Float samples are rounded to 16 bits as ffmpeg rounds them: the level is kept.
    expectMemoOf(corpusFile(name), memo, static_cast<int>(row->rate),
                 static_cast<int>(row->channels), row->readerFrames);
}

// Every name here must also appear in expectedCorpus, or the lookup in the test fails.
INSTANTIATE_TEST_SUITE_P(LinearPcm, CorpusImport,
                         ::testing::Values("ff_mono44k_s16le_1s.caf", "ff_mono48k_s16le_0.5s.caf",
                                           "ff_stereo48k_s16le_0.5s.caf",
                                           "ff_mono44k_s16be_0.25s.caf", "sf_mono8k_s16le_1s.caf",
                                           "sf_mono8k_s16be_1s.caf", "sf_stereo44k_s16le_0.25s.caf",
                                           "sf_stereo44k_f32le_0.25s.caf",
                                           "sox_mono22k_s16be_0.25s.caf"));

// Sources ffmpeg makes during the test: a FLAC, and float samples beyond full scale (clipped,
// not wrapped).
struct Made {
    const char* label;
    const char* name;
    // The command must contain one {}; std::string::replace at npos would throw std::out_of_range.
    const char* command; // {} is the source's path
    int rate;
    int channels;
    // Expected frames are the rate times the duration in the command: 32000 × 0.7 = 22400 for the
    // FLAC, 8000 × 0.2 = 1600 for the float WAV.
    std::int64_t frames;
};

// gtest prints the label in place of the struct's bytes when a case fails.
void PrintTo(const Made& m, std::ostream* os) {
    *os << m.label;
}

class MadeImport : public ::testing::TestWithParam<Made> {};

// The source is made in a fresh folder, and stderr is merged into the captured output so that a
// failing ffmpeg run shows its reason.
TEST_P(MadeImport, MakesATakeOfTheSameAudio) {
    const Made& m = GetParam();
    const std::string dir = makeTempDir();
    const std::string source = dir + "/" + m.name;
    std::string command = m.command;
    command.replace(command.find("{}"), 2, quote(source));
    CommandResult made = run(command + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string memo = dir + "/memo.caf";
    const Outcome<> imported = SoundFileConverter::importToCaf(source, memo);
    ASSERT_TRUE(imported.ok()) << imported.error();
    expectMemoOf(source, memo, m.rate, m.channels, m.frames);
}

// The name generator uses each label, so the cases are named Ffmpeg/MadeImport…/Flac and
// …/LoudFloat.
INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, MadeImport,
    ::testing::Values(
        Made{"Flac", "tones.flac",
             "ffmpeg -v error -f lavfi -i sine=frequency=300:sample_rate=32000:duration=0.7 "
             "-f lavfi -i sine=frequency=500:sample_rate=32000:duration=0.7 "
             "-filter_complex join=inputs=2:channel_layout=stereo -c:a flac {}",
             32000, 2, 22400},
        Made{"LoudFloat", "loud.wav",
             "ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.2,"
             "volume=12 -c:a pcm_f32le {}",
             8000, 1, 1600}),
    [](const ::testing::TestParamInfo<Made>& info) { return info.param.label; });

// A delegate that records that playback ended and whether the player reported success; the test
// polls finished to stop driving the audio.
struct FinishWatch : tavrel::AudioPlayerDelegate {
    void audioPlayerDidFinishPlaying(tavrel::AudioPlayer*, bool successfully) override {
        finished = true;
        ok = successfully;
    }
    bool finished = false;
    bool ok = false;
};

// The player plays an imported take sample for sample, as it plays a recorded one.
TEST(SoundFileImport, OurPlayerPlaysTheTake) {
    // 0.4 s at 22050 Hz is 8820 frames, which gives the expected duration; -ac 2 copies the one
    // tone into two channels.
    const std::string dir = makeTempDir();
    const std::string flac = dir + "/tones.flac";
    CommandResult made = run("ffmpeg -v error -f lavfi -i sine=frequency=300:sample_rate=22050:"
                             "duration=0.4 -ac 2 -c:a flac " +
                             quote(flac) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string memo = dir + "/memo.caf";
    const Outcome<> imported = SoundFileConverter::importToCaf(flac, memo);
    ASSERT_TRUE(imported.ok()) << imported.error();

    // The stepped audio is installed before the player is made, and audio.run advances it in 50 ms
    // slices.
    tavrel::testing::SteppedAudio audio;
    audio.install({});
    std::string error;
    auto player = tavrel::AudioPlayer::initWithContentsOfURL(memo, &error);
    ASSERT_TRUE(player) << error;
    EXPECT_DOUBLE_EQ(player->duration(), 8820.0 / 22050);
    FinishWatch watch;
    player->setDelegate(&watch);
    ASSERT_TRUE(player->play());
    // At most 40 slices, 2 s in all, well past the 0.4 s take, so a player that never finishes
    // ends the loop instead of hanging the test.
    for (int slice = 0; slice < 40 && !watch.finished; ++slice)
        audio.run(0.05);
    EXPECT_TRUE(watch.finished && watch.ok);
    std::vector<std::uint8_t> played = audio.device->takeOutput();
    std::vector<std::int16_t> expected = ffmpegSamples(flac);
    // The device output is raw bytes, two per 16-bit sample, so its size must be exactly twice
    // ffmpeg's sample count before the bytes are compared.
    ASSERT_EQ(played.size(), expected.size() * 2);
    EXPECT_EQ(std::memcmp(played.data(), expected.data(), played.size()), 0);
    EXPECT_EQ(audio.device->outputFormat().mChannelsPerFrame, 2u);
}

// Sources an import refuses: the reason names the source, and nothing is created.
struct Refusal {
    const char* label;
    const char* source;  // a corpus file, or a name in the test's folder
    const char* command; // makes the source there ({} is its path); null for none
    const char* error;   // {} is the source's path
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.label;
}

class ImportRefusal : public ::testing::TestWithParam<Refusal> {};

// Sources go in one fresh folder and the destination in another, so the created source never
// counts as something the import created.
TEST_P(ImportRefusal, CreatesNothing) {
    const Refusal& r = GetParam();
    const std::string sources = makeTempDir();
    std::string source = sources + "/" + r.source;
    // A source comes from its command when there is one, from the corpus when it is a .caf name,
    // and otherwise stays an absent path in the source folder, as for Missing.
    if (r.command) {
        std::string command = r.command;
        command.replace(command.find("{}"), 2, quote(source));
        CommandResult made = run(command + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
    } else if (std::string(r.source).ends_with(".caf")) {
        source = corpusFile(r.source);
    }
    const std::string dir = makeTempDir();
    const Outcome<> imported = SoundFileConverter::importToCaf(source, dir + "/memo.caf");
    EXPECT_FALSE(imported.ok());
    std::string expected = r.error;
    // The expected message names the resolved full path, not the bare name in the table.
    expected.replace(expected.find("{}"), 2, source);
    EXPECT_EQ(imported.error(), expected);
    // The destination folder must stay empty: no memo and no temporary.
    EXPECT_TRUE(namesIn(dir).empty());
}

// Each case gives the exact message; Folder's mkdir puts a directory where a file is expected, and
// SixChannels asks ffmpeg for 6 channels.
INSTANTIATE_TEST_SUITE_P(
    Sources, ImportRefusal,
    ::testing::Values(
        Refusal{"NotAudio", "notes.mp3", "echo 'not audio at all' > {}",
                "cannot read {}: Format not recognised"},
        Refusal{"Missing", "missing.wav", nullptr, "cannot read {}: No such file or directory"},
        Refusal{"Folder", "folder.wav", "mkdir {}", "cannot read {}: Is a directory"},
        // libsndfile takes no data size of -1.
        Refusal{"UnfinishedCaf", "ff_mono44k_s16le_0.5s_pipe_sizeminus1.caf", nullptr,
                "cannot read {}: Supported file format but file is malformed"},
        Refusal{"Empty", "sf_mono44k_s16le_empty.caf", nullptr, "{} has no audio"},
        Refusal{"SixChannels", "surround.wav",
                "ffmpeg -v error -f lavfi -i anoisesrc=d=0.1:r=8000 -ac 6 -c:a pcm_s16le {}",
                "cannot import {}: it has 6 channels (a memo has 1 or 2)"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.label; });

struct ExportCase {
    // lossless chooses exact sample equality; otherwise the energy test below is used.
    ExportFormat format;
    const char* codec;
    bool lossless;
};

// Cases print as their file extension.
void PrintTo(const ExportCase& c, std::ostream* os) {
    *os << SoundFileConverter::extensionOf(c.format);
}

class ExportEach : public ::testing::TestWithParam<ExportCase> {};

// Exports one stereo take to each format and checks the stream with ffprobe, the decoded samples,
// and the progress reports.
TEST_P(ExportEach, WritesWhatFfprobeReads) {
    const ExportCase& c = GetParam();
    const std::string dir = makeTempDir();
    const std::string take = dir + "/take.caf";
    // Three seconds of stereo at 48 kHz: more than one block.
    const UInt32 frames = 144000;
    std::vector<std::int16_t> samples = writeTake(take, 48000, 2, frames);
    const std::string out = dir + "/memo." + SoundFileConverter::extensionOf(c.format);
    // Each progress call adds a (done, total) pair; the last must be (frames, frames) and done
    // must rise strictly between calls.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    // Arguments after the format: false does not replace an existing file, and nullptr gives no
    // cancel flag.
    const Outcome<> exported = SoundFileConverter::exportFile(
        take, out, c.format, false, nullptr,
        [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
    ASSERT_TRUE(exported.ok()) << exported.error();
    EXPECT_EQ(namesIn(dir),
              (std::vector<std::string>{
                  "memo." + std::string(SoundFileConverter::extensionOf(c.format)), "take.caf"}));

    PeerView ff = ffprobe(out);
    ASSERT_TRUE(ff.ok);
    EXPECT_EQ(ff.codec, c.codec);
    EXPECT_EQ(ff.rate, 48000);
    EXPECT_EQ(ff.channels, 2);
    EXPECT_EQ(ff.frames, frames);
    std::vector<std::int16_t> decoded = ffmpegSamples(out);
    ASSERT_EQ(decoded.size(), samples.size());
    if (c.lossless) {
        EXPECT_EQ(decoded, samples);
    } else {
        // Vorbis keeps the tones: the difference is far below the signal.
        double signal = 0, noise = 0;
        // Sums the squared samples and the squared differences; noise below signal/100 keeps the
        // decoded audio at least 20 dB above its error.
        for (std::size_t i = 0; i < samples.size(); ++i) {
            signal += double(samples[i]) * samples[i];
            noise += double(samples[i] - decoded[i]) * (samples[i] - decoded[i]);
        }
        EXPECT_LT(noise, signal / 100);
    }
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t{frames}, std::uint64_t{frames}));
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GT(reports[i].first, reports[i - 1].first);
}

// Names each case by its format's extension.
INSTANTIATE_TEST_SUITE_P(Formats, ExportEach,
                         ::testing::Values(ExportCase{ExportFormat::Wav, "pcm_s16le", true},
                                           ExportCase{ExportFormat::Flac, "flac", true},
                                           ExportCase{ExportFormat::Ogg, "vorbis", false}),
                         [](const ::testing::TestParamInfo<ExportCase>& info) {
                             return std::string(SoundFileConverter::extensionOf(info.param.format));
                         });

// A new 0.1 s mono take at 44100 Hz, or 4410 frames.
TEST(SoundFileExport, ReplacesAFileOnlyWhenAsked) {
    const std::string dir = makeTempDir();
    const std::string take = dir + "/take.caf";
    writeTake(take, 44100, 1, 4410);
    const std::string out = dir + "/memo.wav";
    // A file already at the destination: without replace, both export and import must refuse and
    // leave its three bytes as they were.
    writeFile(out, {'o', 'l', 'd'});
    const Outcome<> kept = SoundFileConverter::exportFile(take, out, ExportFormat::Wav, false);
    EXPECT_FALSE(kept.ok());
    EXPECT_EQ(kept.error(), out + " already exists");
    EXPECT_EQ(readFile(out), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    // An import never replaces either.
    const Outcome<> imported = SoundFileConverter::importToCaf(take, out);
    EXPECT_FALSE(imported.ok());
    EXPECT_EQ(imported.error(), out + " already exists");
    EXPECT_EQ(readFile(out), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

    // With replace set to true, the same export writes over the old file, and nothing else is left
    // in the folder.
    const Outcome<> replaced = SoundFileConverter::exportFile(take, out, ExportFormat::Wav, true);
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    PeerView ff = ffprobe(out);
    EXPECT_EQ(ff.codec, "pcm_s16le");
    EXPECT_EQ(ff.frames, 4410);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"memo.wav", "take.caf"}));
}

// A file that takes the name while the conversion runs is kept, not replaced.
TEST(SoundFileConverter, KeepsAFileThatAppearsMeanwhile) {
    // 400000 frames at 8 kHz is 50 s of audio, enough for progress to be reported before the
    // conversion ends.
    const std::string sources = makeTempDir();
    const std::string take = sources + "/take.caf";
    writeTake(take, 8000, 1, 400000);
    for (bool exporting : {true, false}) {
        SCOPED_TRACE(exporting ? "export" : "import");
        const std::string dir = makeTempDir();
        const std::string out = dir + (exporting ? "/memo.wav" : "/memo.caf");
        // On the first progress report the callback creates the destination; the exists check
        // stops it from writing again on later reports.
        auto appear = [&](std::uint64_t, std::uint64_t) {
            if (!std::filesystem::exists(out))
                writeFile(out, {'n', 'e', 'w'});
        };
        const Outcome<> converted =
            exporting ? SoundFileConverter::exportFile(take, out, ExportFormat::Wav, false, nullptr,
                                                       appear)
                      : SoundFileConverter::importToCaf(take, out, nullptr, appear);
        EXPECT_FALSE(converted.ok());
        EXPECT_EQ(converted.error(), out + " already exists");
        EXPECT_EQ(readFile(out), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
        // Only the file that appeared is left, named by stripping the folder and its slash from
        // out.
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{out.substr(dir.size() + 1)});
    }
}

TEST(SoundFileConverter, CancelLeavesNoFile) {
    const std::string sources = makeTempDir();
    const std::string take = sources + "/take.caf";
    // 400000 frames, as above, so a report comes before the end and the cancel flag can be seen.
    writeTake(take, 8000, 1, 400000); // several blocks
    for (bool exporting : {true, false}) {
        SCOPED_TRACE(exporting ? "export" : "import");
        const std::string dir = makeTempDir();
        std::atomic<bool> cancel{false};
        int reports = 0;
        // Sets the cancel flag on the first report; exactly one report shows the conversion stops
        // before the next one.
        auto stop = [&](std::uint64_t, std::uint64_t) {
            ++reports;
            cancel = true;
        };
        const Outcome<> converted =
            exporting ? SoundFileConverter::exportFile(take, dir + "/memo.flac", ExportFormat::Flac,
                                                       false, &cancel, stop)
                      : SoundFileConverter::importToCaf(take, dir + "/memo.caf", &cancel, stop);
        EXPECT_FALSE(converted.ok());
        EXPECT_EQ(converted.error(), "interrupted");
        EXPECT_EQ(reports, 1);
        // A cancelled conversion leaves neither the output nor a temporary.
        EXPECT_TRUE(namesIn(dir).empty());
    }
}

// A disk that fills up, fails to sync or refuses the final move: an error naming the
// destination, and nothing left in its folder.
struct Fault {
    // Chooses the direction and, through faults::arm, which kind of operation fails, which
    // occurrence of it, and the errno it fails with.
    const char* label;
    bool exporting;
    unsigned ops;
    long nth;
    int error;
};

void PrintTo(const Fault& f, std::ostream* os) {
    *os << f.label;
}

class ConverterFault : public ::testing::TestWithParam<Fault> {};

TEST_P(ConverterFault, LeavesNothing) {
    const Fault& f = GetParam();
    const std::string sources = makeTempDir();
    const std::string take = sources + "/take.caf";
    // 300000 frames at 16 kHz mono is 18.75 s, or 600000 bytes of samples, so a third write is
    // reached.
    writeTake(take, 16000, 1, 300000);
    const std::string dir = makeTempDir();
    const std::string out = dir + (f.exporting ? "/memo.wav" : "/memo.caf");
    // Faults are armed only for the destination folder, so reading the take in the other folder is
    // not affected.
    faults::arm(dir, f.ops, f.nth, f.error, true);
    const Outcome<> converted =
        f.exporting ? SoundFileConverter::exportFile(take, out, ExportFormat::Wav, false)
                    : SoundFileConverter::importToCaf(take, out);
    // fired() is read before disarming; it proves the injected fault happened, so a failure for
    // some other reason does not pass.
    bool fired = faults::fired();
    faults::disarm();
    EXPECT_TRUE(fired);
    EXPECT_FALSE(converted.ok());
    // The message names the destination and the injected errno's text from strerror.
    EXPECT_EQ(converted.error(), "cannot write " + out + ": " + std::strerror(f.error));
    EXPECT_TRUE(namesIn(dir).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Disk, ConverterFault,
    ::testing::Values(Fault{"ExportDiskFull", true, faults::kWrites, 3, ENOSPC},
                      Fault{"ExportSyncFails", true, faults::kSyncs, 1, EIO},
                      Fault{"ExportMoveFails", true, faults::kMoves, 1, EROFS},
                      Fault{"ImportDiskFull", false, faults::kWrites, 3, ENOSPC},
                      Fault{"ImportSyncFails", false, faults::kSyncs, 1, EIO},
                      Fault{"ImportMoveFails", false, faults::kMoves, 1, EROFS}),
    [](const ::testing::TestParamInfo<Fault>& info) { return info.param.label; });

TEST(SoundFileConverter, FormatNames) {
    EXPECT_EQ(SoundFileConverter::formatNamed("WAV"), ExportFormat::Wav);
    EXPECT_EQ(SoundFileConverter::formatNamed("flac"), ExportFormat::Flac);
    EXPECT_EQ(SoundFileConverter::formatNamed("Ogg"), ExportFormat::Ogg);
    EXPECT_EQ(SoundFileConverter::formatNamed("mp3"), std::nullopt);
    EXPECT_EQ(SoundFileConverter::formatNamed(""), std::nullopt);
    EXPECT_EQ(SoundFileConverter::formatOfPath("/a.b/take.WAV"), ExportFormat::Wav);
    EXPECT_EQ(SoundFileConverter::formatOfPath("x.flac"), ExportFormat::Flac);
    EXPECT_EQ(SoundFileConverter::formatOfPath("x.oga"), ExportFormat::Ogg);
    EXPECT_EQ(SoundFileConverter::formatOfPath("dir.wav/take"), std::nullopt);
    EXPECT_EQ(SoundFileConverter::formatOfPath("/tmp/.ogg"), std::nullopt);
    EXPECT_EQ(SoundFileConverter::formatOfPath("take.caf"), std::nullopt);
    // extensionOf and formatNamed undo each other for all three formats.
    for (ExportFormat f : {ExportFormat::Wav, ExportFormat::Flac, ExportFormat::Ogg})
        EXPECT_EQ(SoundFileConverter::formatNamed(SoundFileConverter::extensionOf(f)), f);
}

} // namespace

// Only the hidden temporaries an import writes in Documents count as ours.
TEST(SoundFileConverter, KnowsItsOwnTemporaryMemoNames) {
    using tavrel::TemporaryMemos;
    // Accepted names all begin with a dot and end in six letters or digits; each refused name
    // differs by one part, such as no leading dot, a five-character or non-alphanumeric suffix,
    // another extension or an added "part-".
    const std::vector<std::string> ours = {".Work-2026_01_01-00:00:00.caf.Ab12Cd", ".x.caf.000000",
                                           "." + std::string(200, 'x') + ".Zz9999"};
    const std::vector<std::string> others = {"Work.caf.Ab12Cd",
                                             ".x.caf.Ab12C",
                                             ".x.caf.Ab12C!",
                                             ".x.wav.Ab12Cd",
                                             ".notes.caf",
                                             ".x.caf.part-Ab12Cd",
                                             "." + std::string(199, 'x') + ".Zz9999"};
    for (const std::string& name : ours)
        EXPECT_TRUE(TemporaryMemos::isTemporaryName(name)) << name;
    for (const std::string& name : others)
        EXPECT_FALSE(TemporaryMemos::isTemporaryName(name)) << name;
}
