// The CAF reader and writer, against files made by other tools and checked by other tools.
#include "TestSupport.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/CafWriter.h"
#include "platform/audio/LinearPCM.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace audiotest;

namespace {

// Opens a file read-only and keeps both the status and the id. The destructor closes the file only
// if the open produced an id.
struct OpenFile {
    AudioFileID id = nullptr;
    OSStatus status = -1;
    explicit OpenFile(const std::string& path) {
        // The URL is released as soon as the open call returns.
        CFURLRef url = CFURLCreateWithFileSystemPath(path, kCFURLPOSIXPathStyle, false);
        status = AudioFileOpenURL(url, kAudioFileReadPermission, 0, &id);
        CFRelease(url);
    }
    ~OpenFile() {
        if (id)
            AudioFileClose(id);
    }
    // Also checks that the property's reported size is exactly `sizeof(T)`.
    template <typename T> T get(AudioFilePropertyID prop) const {
        T value{};
        UInt32 size = sizeof value;
        EXPECT_EQ(AudioFileGetProperty(id, prop, &size, &value), 0);
        EXPECT_EQ(size, sizeof value);
        return value;
    }
    // Every packet, read in chunks of `perRead`.
    std::vector<std::uint8_t> readAll(UInt32 perRead) const {
        // The buffer is sized for `perRead` packets of the largest size, so any read fits.
        auto packets = get<UInt64>(kAudioFilePropertyAudioDataPacketCount);
        auto maxPacket = get<UInt32>(kAudioFilePropertyPacketSizeUpperBound);
        std::vector<std::uint8_t> out, buf(static_cast<std::size_t>(perRead) * maxPacket);
        std::vector<AudioStreamPacketDescription> descs(perRead);
        SInt64 at = 0;
        for (;;) {
            UInt32 n = perRead, bytes = 0;
            // Reading stops when a read returns zero packets. Descriptions must lie back to back
            // from offset 0 and add up to the returned byte count.
            EXPECT_EQ(AudioFileReadPackets(id, false, &bytes, descs.data(), at, &n, buf.data()), 0);
            if (n == 0)
                break;
            UInt32 sum = 0;
            for (UInt32 i = 0; i < n; ++i) {
                EXPECT_EQ(descs[i].mStartOffset, static_cast<SInt64>(sum));
                sum += descs[i].mDataByteSize;
            }
            EXPECT_EQ(sum, bytes);
            out.insert(out.end(), buf.begin(), buf.begin() + bytes);
            at += n;
        }
        // Every packet the file claims must have been read.
        EXPECT_EQ(static_cast<UInt64>(at), packets);
        return out;
    }
};

// `EraseFile` replaces an existing file; without it, creation over an existing file fails (see the
// refusal test). `status` is optional.
AudioFileID createFile(const std::string& path, const AudioStreamBasicDescription& format,
                       OSStatus* status = nullptr) {
    CFURLRef url = CFURLCreateWithFileSystemPath(path, kCFURLPOSIXPathStyle, false);
    AudioFileID id = nullptr;
    OSStatus s =
        AudioFileCreateWithURL(url, kAudioFileCAFType, &format, kAudioFileFlags_EraseFile, &id);
    CFRelease(url);
    if (status)
        *status = s;
    return id;
}

// Takes the bytes from the same packet offset in `data` as in the file, so `data` always holds the
// whole take. For example, at=1000 with 2 bytes per packet reads from byte 2000.
void writePackets(AudioFileID id, SInt64 at, UInt32 packets, const std::vector<std::uint8_t>& data,
                  UInt32 bytesPerPacket) {
    UInt32 n = packets;
    ASSERT_EQ(AudioFileWritePackets(id, false, packets * bytesPerPacket, nullptr, at, &n,
                                    data.data() + static_cast<std::size_t>(at) * bytesPerPacket),
              0);
    ASSERT_EQ(n, packets);
}

// A test pattern that shifts by one on each 256-byte block, so a misplaced block is caught. For
// example, byte 0 is 0 but byte 256 is (9472+1)&255 = 1.
std::vector<std::uint8_t> rampBytes(std::size_t count) {
    std::vector<std::uint8_t> b(count);
    for (std::size_t i = 0; i < count; ++i)
        b[i] = static_cast<std::uint8_t>((i * 37 + i / 256) & 0xff);
    return b;
}

// A CAF file assembled chunk by chunk, for damaged variants.
struct CafBytes {
    // The file header: "caff", version 1 as a big-endian 16-bit value (byte 5 is its low byte),
    // and zero flags.
    std::vector<std::uint8_t> bytes{'c', 'a', 'f', 'f', 0, 1, 0, 0};
    // Appends the low `n` bytes of `v`, big-endian.
    void be(std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // A 4-character tag followed by a signed 64-bit big-endian size; negative sizes are written as
    // two's complement.
    void chunk(const char* tag, std::int64_t size) {
        bytes.insert(bytes.end(), tag, tag + 4);
        be(static_cast<std::uint64_t>(size), 8);
    }
    // The rate's IEEE bits, the format id and five 32-bit fields make 32 bytes. A larger `size`
    // pads the rest with zeros.
    void desc(double rate, const char* id, unsigned flags, unsigned bpp, unsigned fpp, unsigned ch,
              unsigned bits, std::int64_t size = 32) {
        chunk("desc", size);
        std::uint64_t r;
        std::memcpy(&r, &rate, 8);
        be(r, 8);
        bytes.insert(bytes.end(), id, id + 4);
        be(flags, 4);
        be(bpp, 4);
        be(fpp, 4);
        be(ch, 4);
        be(bits, 4);
        for (std::int64_t i = 32; i < size; ++i)
            bytes.push_back(0);
    }
    // Writes a 4-byte zero edit count before the audio. A correct size field is 4 + audioBytes;
    // other values build damaged files.
    void data(std::size_t audioBytes, std::int64_t sizeField) {
        chunk("data", sizeField);
        be(0, 4);
        auto ramp = rampBytes(audioBytes);
        bytes.insert(bytes.end(), ramp.begin(), ramp.end());
    }
};

// Pads to four characters with spaces, then packs big-endian, so "aac" compares equal to "aac ".
UInt32 code(std::string text) {
    text.resize(4, ' ');
    UInt32 v = 0;
    for (char c : text)
        v = (v << 8) | static_cast<std::uint8_t>(c);
    return v;
}

// 16-bit mono at 44100 Hz with a correct data size.
CafBytes lpcmMono(unsigned frames = 100) {
    CafBytes c;
    c.desc(44100, "lpcm", 2, 2, 1, 1, 16);
    c.data(frames * 2, 4 + frames * 2);
    return c;
}

} // namespace

TEST(CafReader, ReadsEveryCorpusFileAsThePeersDescribeIt) {
    std::vector<ExpectedCaf> corpus = expectedCorpus();
    // Twenty entries are expected from expected.json; fewer usually means the corpus directory was
    // not found.
    ASSERT_EQ(corpus.size(), 20u) << "expected.json not found under " << corpusDir();
    for (const ExpectedCaf& e : corpus) {
        SCOPED_TRACE(e.name);
        OpenFile f(corpusFile(e.name));
        if (e.name.rfind("bad_", 0) == 0) {
            // In-memory flags written into the file: every other tool plays noise. Refuse it.
            EXPECT_EQ(f.status, kAudioFileUnsupportedDataFormatError);
            continue;
        }
        ASSERT_EQ(f.status, 0);
        auto fmt = f.get<AudioStreamBasicDescription>(kAudioFilePropertyDataFormat);
        EXPECT_EQ(fmt.mSampleRate, e.rate);
        EXPECT_EQ(fmt.mFormatID, code(e.formatId));
        EXPECT_EQ(fmt.mBytesPerPacket, e.bytesPerPacket);
        EXPECT_EQ(fmt.mFramesPerPacket, e.framesPerPacket);
        EXPECT_EQ(fmt.mChannelsPerFrame, e.channels);
        EXPECT_EQ(fmt.mBitsPerChannel, e.bits);
        if (e.formatId == "lpcm") {
            // In the expectations, bit 1 marks float and bit 2 little-endian. The reader reports
            // signed-integer for non-float and big-endian for non-little.
            bool isFloat = e.formatFlags & 1, little = e.formatFlags & 2;
            EXPECT_EQ((fmt.mFormatFlags & kLinearPCMFormatFlagIsFloat) != 0, isFloat);
            EXPECT_EQ((fmt.mFormatFlags & kLinearPCMFormatFlagIsSignedInteger) != 0, !isFloat);
            EXPECT_EQ((fmt.mFormatFlags & kLinearPCMFormatFlagIsBigEndian) != 0, !little);
            // For linear PCM, one frame per packet makes bytes per frame equal bytes per packet.
            // For other formats the frame size is reported as 0.
            EXPECT_EQ(fmt.mBytesPerFrame, e.bytesPerPacket);
        } else {
            EXPECT_EQ(fmt.mFormatFlags, e.formatFlags);
            EXPECT_EQ(fmt.mBytesPerFrame, 0u);
        }
        EXPECT_EQ(f.get<UInt64>(kAudioFilePropertyAudioDataPacketCount), e.packets);
        EXPECT_EQ(f.get<UInt32>(kAudioFilePropertyPacketSizeUpperBound), e.maxPacketBytes);
        EXPECT_EQ(f.get<SInt64>(kAudioFilePropertyValidFrameCount), e.readerFrames);
        EXPECT_EQ(f.get<SInt64>(kAudioFilePropertyDataOffset), static_cast<SInt64>(e.audioOffset));

        // The packets are the bytes other tools locate in the file, whole packets only.
        std::vector<std::uint8_t> raw = readFile(corpusFile(e.name));
        std::uint64_t whole = f.get<UInt64>(kAudioFilePropertyAudioDataByteCount);
        // Only whole packets are counted, so the count can fall short of the bytes after the
        // offset.
        EXPECT_LE(whole, e.audioBytes);
        // Reading 7 packets at a time makes reads end at an offset that is no round multiple of
        // anything.
        EXPECT_EQ(f.readAll(7), std::vector<std::uint8_t>(raw.begin() + e.audioOffset,
                                                          raw.begin() + e.audioOffset + whole));
    }
}

TEST(CafWriter, WritesEveryLinearPCMLayoutThatOtherToolsAndOurReaderAgreeOn) {
    struct Case {
        const char* name;
        AudioStreamBasicDescription format;
        unsigned fileFlags; // what the desc chunk must say
        const char* ffprobeCodec;
        const char* sndfileFormat;
    };
    using tavrel::LinearPCM;
    const Case cases[] = {
        {"s16le mono 44100", LinearPCM::describe(44100, 1, 16, false, false), 2, "pcm_s16le",
         "0x10180002"},
        {"s16le stereo 48000", LinearPCM::describe(48000, 2, 16, false, false), 2, "pcm_s16le",
         "0x10180002"},
        {"s16be mono 22050", LinearPCM::describe(22050, 1, 16, false, true), 0, "pcm_s16be",
         "0x00180002"},
        {"s24le stereo 48000", LinearPCM::describe(48000, 2, 24, false, false), 2, "pcm_s24le",
         "0x10180003"},
        {"f32le stereo 44100", LinearPCM::describe(44100, 2, 32, true, false), 3, "pcm_f32le",
         "0x10180006"},
        {"f64be mono 8000", LinearPCM::describe(8000, 1, 64, true, true), 1, "pcm_f64be",
         "0x00180007"},
        {"s8 mono 8000", LinearPCM::describe(8000, 1, 8, false, false), 2, "pcm_s8", "0x10180001"},
    };
    std::string dir = makeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/out.caf";
        const UInt32 bpp = c.format.mBytesPerPacket;
        // 3001 packets are split into 1000 + 2001, so the second write appends and the total is
        // not a round number.
        const UInt32 packets = 3001;
        std::vector<std::uint8_t> audio = rampBytes(packets * bpp);
        AudioFileID id = createFile(path, c.format);
        ASSERT_NE(id, nullptr);
        writePackets(id, 0, 1000, audio, bpp);
        writePackets(id, 1000, packets - 1000, audio, bpp);
        ASSERT_EQ(AudioFileClose(id), 0);

        CommandResult info = cafinfo(path);
        EXPECT_EQ(info.exitCode, 0) << info.output;
        // The cafinfo output is searched as text for the JSON fields.
        EXPECT_NE(info.output.find("\"format_flags\": " + std::to_string(c.fileFlags) + ","),
                  std::string::npos)
            << info.output;
        EXPECT_NE(info.output.find("\"frames\": " + std::to_string(packets) + ","),
                  std::string::npos);

        PeerView ff = ffprobe(path);
        EXPECT_EQ(ff.codec, c.ffprobeCodec);
        EXPECT_EQ(ff.rate, static_cast<int>(c.format.mSampleRate));
        EXPECT_EQ(ff.channels, static_cast<int>(c.format.mChannelsPerFrame));
        EXPECT_EQ(ff.frames, packets);
        PeerView sf = sndfileInfo(path);
        EXPECT_EQ(sf.codec, c.sndfileFormat);
        EXPECT_EQ(sf.frames, packets);

        OpenFile back(path);
        ASSERT_EQ(back.status, 0);
        auto fmt = back.get<AudioStreamBasicDescription>(kAudioFilePropertyDataFormat);
        // The reader must return the exact description the writer was given, flags included.
        EXPECT_EQ(std::memcmp(&fmt, &c.format, sizeof fmt), 0)
            << "flags " << fmt.mFormatFlags << " vs " << c.format.mFormatFlags;
        EXPECT_EQ(back.readAll(512), audio);
    }
}

TEST(CafWriter, KeepsTheDataSizeCurrentAfterEveryWriteSoAnUnclosedFileIsComplete) {
    std::string path = makeTempDir() + "/take.caf";
    auto format = tavrel::LinearPCM::describe(44100, 1, 16, false, false);
    std::vector<std::uint8_t> audio = rampBytes(20000 * 2);
    AudioFileID id = createFile(path, format);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(sndfileInfo(path).frames, 0); // a new take is a valid empty file
    // After each write the file is read while still open. Both tools must see the frames written
    // so far, and the audio must be the file's final bytes: after the second write, the last 20000
    // bytes.
    for (UInt32 done = 0; done < 20000; done += 5000) {
        writePackets(id, done, 5000, audio, 2);
        // Not closed: what a crash would leave.
        PeerView sf = sndfileInfo(path);
        PeerView ff = ffprobe(path);
        EXPECT_TRUE(sf.ok);
        EXPECT_EQ(sf.frames, done + 5000);
        EXPECT_EQ(ff.frames, done + 5000);
        std::vector<std::uint8_t> raw = readFile(path);
        EXPECT_EQ(std::vector<std::uint8_t>(raw.end() - (done + 5000) * 2, raw.end()),
                  std::vector<std::uint8_t>(audio.begin(), audio.begin() + (done + 5000) * 2));
    }
    // Writing past the end would leave a hole: refused.
    UInt32 n = 1;
    // 20000 packets are written, so starting at 20001 would skip one.
    EXPECT_EQ(AudioFileWritePackets(id, false, 2, nullptr, 20001, &n, audio.data()),
              kAudioFileInvalidPacketOffsetError);
    EXPECT_EQ(AudioFileClose(id), 0);
}

TEST(CafWriter, RepairCountsTheWholePacketsOfATakeAndLeavesOtherFilesAlone) {
    struct Case {
        const char* what;
        CafBytes file;
        OSStatus status;
        std::uint64_t packets; // counted afterwards
        bool changed;
    };
    CafBytes undercounted = lpcmMono(0); // the size field says no packets...
    // 601 bytes make 300 whole 2-byte packets plus one byte, and repair ignores the odd byte.
    auto ramp = rampBytes(300 * 2 + 1);  // ...yet 300 and a half are there
    undercounted.bytes.insert(undercounted.bytes.end(), ramp.begin(), ramp.end());
    CafBytes overrun;
    overrun.desc(44100, "lpcm", 2, 2, 1, 1, 16);
    overrun.data(80 * 2, 4 + 500 * 2); // a header written ahead of its packets
    CafBytes unknown;
    unknown.desc(44100, "lpcm", 2, 2, 1, 1, 16);
    // A size field of -1 stands for an unknown length; repair counts the 40 packets that are
    // actually there.
    unknown.data(40 * 2, -1);
    CafBytes followed = lpcmMono(50); // another tool's chunk after the audio
    followed.chunk("free", 6);
    // The 6 zero bytes are the free chunk's body.
    followed.be(0, 6);
    CafBytes variable;
    variable.desc(44100, "aac ", 0, 0, 1024, 1, 0);
    variable.data(100, 104);
    const Case cases[] = {
        {"whole take", lpcmMono(100), 0, 100, false},
        {"last packets uncounted, half a packet at the end", undercounted, 0, 300, true},
        {"size beyond the file", overrun, 0, 80, true},
        {"size unknown", unknown, 0, 40, true},
        {"a chunk after the audio", followed, kAudioFileInvalidChunkError, 0, false},
        {"packets of varying size", variable, kAudioFileUnsupportedDataFormatError, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = makeTempDir() + "/take.caf";
        writeFile(path, c.file.bytes);
        std::uint64_t packets = 0;
        bool changed = false;
        // `changed` is set only when the size field had to be rewritten, so a correct take is left
        // as it was.
        EXPECT_EQ(tavrel::CafWriter::repairDataSize(path, &packets, &changed), c.status);
        EXPECT_EQ(changed, c.changed);
        if (c.status != 0) {
            EXPECT_EQ(readFile(path), c.file.bytes); // not touched
            continue;
        }
        EXPECT_EQ(packets, c.packets);
        EXPECT_EQ(sndfileInfo(path).frames, static_cast<std::int64_t>(c.packets));
        EXPECT_EQ(ffprobe(path).frames, static_cast<std::int64_t>(c.packets));
        const std::vector<std::uint8_t> raw = readFile(path);
        const std::vector<std::uint8_t> audio = rampBytes(c.packets * 2);
        ASSERT_GE(raw.size(), audio.size());
        // The repaired audio must still be the file's final bytes.
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), raw.end() - audio.size()));
    }
}

TEST(CafWriter, CookieAndLayoutGoBeforeTheAudioEvenWhenSetAfterIt) {
    std::string path = makeTempDir() + "/cookie.caf";
    auto format = tavrel::LinearPCM::describe(48000, 2, 16, false, false);
    // 70000 frames of 4 bytes make 280000 bytes, which the writer must move to make room for
    // chunks placed before the audio.
    std::vector<std::uint8_t> audio = rampBytes(70000 * 4); // more than one copy block
    AudioFileID id = createFile(path, format);
    ASSERT_NE(id, nullptr);
    // A 12-byte layout: the tag, then zero bitmap and zero description count.
    std::vector<std::uint8_t> layout(12, 0);
    UInt32 tag = kAudioChannelLayoutTag_Stereo;
    std::memcpy(layout.data(), &tag, 4);
    ASSERT_EQ(AudioFileSetProperty(id, kAudioFilePropertyChannelLayout, 12, layout.data()), 0);
    writePackets(id, 0, 70000, audio, 4);
    const std::vector<std::uint8_t> cookie = {1, 2, 3, 4, 5, 6, 7};
    UInt32 writable = 0, size = 0;
    ASSERT_EQ(AudioFileGetPropertyInfo(id, kAudioFilePropertyMagicCookieData, &size, &writable), 0);
    EXPECT_EQ(writable, 1u);
    ASSERT_EQ(AudioFileSetProperty(id, kAudioFilePropertyMagicCookieData, 7, cookie.data()), 0);
    // A zero-packet write after setting the cookie; the audio written earlier must still read back
    // intact below.
    writePackets(id, 70000, 0, audio, 4);
    ASSERT_EQ(AudioFileClose(id), 0);

    CommandResult info = cafinfo(path);
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("\"layout_tag_name\": \"Stereo\""), std::string::npos);
    OpenFile back(path);
    ASSERT_EQ(back.status, 0);
    EXPECT_EQ(back.readAll(4096), audio);
    std::vector<std::uint8_t> got(16);
    // The buffer is larger than the cookie, and `size` comes back as the real length, 7.
    size = 16;
    ASSERT_EQ(AudioFileGetProperty(back.id, kAudioFilePropertyMagicCookieData, &size, got.data()),
              0);
    got.resize(size);
    EXPECT_EQ(got, cookie);
    size = 64;
    std::vector<std::uint8_t> gotLayout(64);
    ASSERT_EQ(
        AudioFileGetProperty(back.id, kAudioFilePropertyChannelLayout, &size, gotLayout.data()), 0);
    gotLayout.resize(size);
    EXPECT_EQ(gotLayout, layout);
}

TEST(CafWriter, RefusesWhatItCannotWriteAndReplacesOnlyWhenAsked) {
    std::string dir = makeTempDir();
    OSStatus status = 0;
    auto vbr = tavrel::LinearPCM::describe(44100, 1, 16, false, false);
    vbr.mFormatID = kAudioFormatALAC;
    vbr.mBytesPerPacket = 0;
    vbr.mFramesPerPacket = 4096;
    vbr.mBytesPerFrame = 0;
    // Variable-size packets cannot be written, so creation is refused and no id is returned.
    EXPECT_EQ(createFile(dir + "/a.caf", vbr, &status), nullptr);
    EXPECT_EQ(status, kAudioFileUnsupportedDataFormatError);
    EXPECT_EQ(createFile(dir + "/missing/a.caf",
                         tavrel::LinearPCM::describe(44100, 1, 16, false, false), &status),
              nullptr);
    EXPECT_EQ(status, kAudioFileFileNotFoundError);

    std::string path = dir + "/b.caf";
    writeFile(path, {1, 2, 3});
    auto format = tavrel::LinearPCM::describe(44100, 1, 16, false, false);
    CFURLRef url = CFURLCreateWithFileSystemPath(path, kCFURLPOSIXPathStyle, false);
    AudioFileID id = nullptr;
    // Without `EraseFile`, an existing file is refused and left at its 3 bytes; with the flag it
    // is replaced by an empty take.
    EXPECT_EQ(AudioFileCreateWithURL(url, kAudioFileCAFType, &format, 0, &id),
              kAudioFilePermissionsError);
    EXPECT_EQ(readFile(path).size(), 3u);
    EXPECT_EQ(
        AudioFileCreateWithURL(url, kAudioFileCAFType, &format, kAudioFileFlags_EraseFile, &id), 0);
    CFRelease(url);
    AudioFileClose(id);
    EXPECT_EQ(sndfileInfo(path).frames, 0);
}

TEST(CafReader, MalformedFilesGiveAStatusNeverACrash) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        OSStatus status;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, const CafBytes& c, OSStatus s) {
        cases.push_back({name, c.bytes, s});
    };
    // Eight header bytes and no chunks.
    add("header only", CafBytes{}, kAudioFileInvalidFileError);
    cases.push_back({"empty", {}, kAudioFileInvalidFileError});
    {
        CafBytes c = lpcmMono();
        c.bytes[0] = 'X';
        add("not caff", c, kAudioFileUnsupportedFileTypeError);
        c = lpcmMono();
        c.bytes[5] = 2;
        add("version 2", c, kAudioFileUnsupportedFileTypeError);
    }
    {
        CafBytes c = lpcmMono();
        // 30 bytes: the 8-byte header, the 12-byte chunk header and only 10 of the 32 description
        // bytes.
        add("cut inside desc",
            CafBytes{std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.begin() + 30)},
            kAudioFileInvalidChunkError);
    }
    {
        CafBytes c;
        c.chunk("free", 0);
        c.desc(44100, "lpcm", 2, 2, 1, 1, 16);
        c.data(20, 24);
        add("desc not first", c, kAudioFileInvalidFileError);
    }
    {
        CafBytes c;
        // The description must be exactly 32 bytes.
        c.desc(44100, "lpcm", 2, 2, 1, 1, 16, 40);
        c.data(20, 24);
        add("40-byte desc", c, kAudioFileInvalidFileError);
    }
    struct DescCase {
        const char* name;
        double rate;
        const char* id;
        unsigned flags, bpp, fpp, ch, bits;
        OSStatus status;
    };
    const DescCase descs[] = {
        {"zero channels", 44100, "lpcm", 2, 2, 1, 0, 16, kAudioFileInvalidFileError},
        {"zero rate", 0, "lpcm", 2, 2, 1, 1, 16, kAudioFileInvalidFileError},
        {"NaN rate", std::nan(""), "lpcm", 2, 2, 1, 1, 16, kAudioFileInvalidFileError},
        {"zero format", 44100, "\0\0\0\0", 2, 2, 1, 1, 16, kAudioFileInvalidFileError},
        {"in-memory flags", 44100, "lpcm", 12, 2, 1, 1, 16, kAudioFileUnsupportedDataFormatError},
        {"12-bit samples", 44100, "lpcm", 2, 2, 1, 1, 12, kAudioFileUnsupportedDataFormatError},
        {"packet size mismatch", 44100, "lpcm", 2, 3, 1, 1, 16,
         kAudioFileUnsupportedDataFormatError},
        {"lpcm without frames per packet", 44100, "lpcm", 2, 2, 0, 1, 16,
         kAudioFileUnsupportedDataFormatError},
        {"16-bit float", 44100, "lpcm", 3, 2, 1, 1, 16, kAudioFileUnsupportedDataFormatError},
        {"varying packets, no table", 44100, "alac", 0, 0, 4096, 1, 0, kAudioFileInvalidChunkError},
    };
    for (const DescCase& d : descs) {
        CafBytes c;
        c.desc(d.rate, d.id, d.flags, d.bpp, d.fpp, d.ch, d.bits);
        c.data(20, 24);
        add(d.name, c, d.status);
    }
    struct SizeCase {
        const char* name;
        const char* tag;
        std::int64_t size;
        OSStatus status;
    };
    const SizeCase sizes[] = {
        {"free chunk past the end", "free", 1000, kAudioFileInvalidChunkError},
        {"free chunk of 2^63-1", "free", INT64_MAX, kAudioFileInvalidChunkError},
        {"negative chunk size", "free", -5, kAudioFileInvalidChunkError},
        {"kuki of 2^40 bytes", "kuki", std::int64_t(1) << 40, kAudioFileInvalidChunkError},
        {"data size -2", "data", -2, kAudioFileInvalidChunkError},
        {"data smaller than its edit count", "data", 2, kAudioFileInvalidChunkError},
    };
    for (const SizeCase& s : sizes) {
        CafBytes c;
        c.desc(44100, "lpcm", 2, 2, 1, 1, 16);
        c.chunk(s.tag, s.size);
        // Four zero body bytes follow each size, so only the size field makes the file bad. "data"
        // size 2 is smaller than its 4-byte edit count.
        c.be(0, 4);
        add(s.name, c, s.status);
    }
    {
        CafBytes c;
        c.desc(44100, "lpcm", 2, 2, 1, 1, 16);
        c.chunk("free", 0);
        add("no data chunk", c, kAudioFileInvalidFileError);
        c.data(4, 8);
        c.data(4, 8);
        add("two data chunks", c, kAudioFileInvalidChunkError);
    }
    {
        CafBytes c;
        c.desc(44100, "alac", 0, 0, 4096, 1, 0);
        // The packet-table header is a packet count, valid frames, priming and remainder (8+8+4+4
        // = 24 bytes), with no table entries after it.
        c.chunk("pakt", 24);
        c.be(std::uint64_t(1) << 40, 8); // packets: far more than the table holds
        c.be(0, 8);
        c.be(0, 4);
        c.be(0, 4);
        c.data(20, 24);
        add("packet table count beyond its size", c, kAudioFileInvalidChunkError);
        CafBytes d;
        d.desc(44100, "alac", 0, 0, 4096, 1, 0);
        d.chunk("pakt", 25);
        d.be(1, 8);
        d.be(0, 8);
        d.be(0, 4);
        d.be(0, 4);
        // The high bit asks for another byte, but the chunk ends there.
        d.bytes.push_back(0x81); // a varint that never ends
        d.data(20, 24);
        add("unterminated packet size", d, kAudioFileInvalidChunkError);
    }
    {
        CafBytes c;
        c.desc(44100, "lpcm", 2, 2, 1, 1, 16);
        c.chunk("chan", 12);
        c.be(0, 4);
        c.be(0, 4);
        // The layout is a tag, a bitmap and a description count, with none of the counted
        // descriptions present.
        c.be(0xffffffffu, 4); // descriptions that are not there
        c.data(20, 24);
        add("layout claiming 2^32 descriptions", c, kAudioFileInvalidChunkError);
    }

    std::string path = makeTempDir() + "/bad.caf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.bytes);
        OpenFile f(path);
        EXPECT_EQ(f.status, c.status);
        // A failed open leaves `id` null, so `OpenFile`'s destructor closes nothing.
        EXPECT_EQ(f.id, nullptr);
    }
}

TEST(CafReader, KeepsWhatIsThereWhenTheDataSizeIsUnknownOrTooLarge) {
    struct Case {
        const char* name;
        std::size_t audioBytes;
        std::int64_t sizeField;
        UInt64 packets;
    };
    // The reader keeps only whole packets: 200 or 201 bytes give 100 packets, a size beyond the
    // file is cut to what is present, and a size of 4 (only the edit count) gives none.
    const Case cases[] = {
        {"size -1", 200, -1, 100},
        {"size -1, odd byte", 201, -1, 100},
        {"size larger than the file", 200, 1'000'000, 100},
        {"empty take", 0, 4, 0},
    };
    std::string path = makeTempDir() + "/cut.caf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CafBytes b;
        b.desc(44100, "lpcm", 2, 2, 1, 1, 16);
        b.data(c.audioBytes, c.sizeField);
        writeFile(path, b.bytes);
        OpenFile f(path);
        ASSERT_EQ(f.status, 0);
        EXPECT_EQ(f.get<UInt64>(kAudioFilePropertyAudioDataPacketCount), c.packets);
        auto ramp = rampBytes(c.audioBytes);
        EXPECT_EQ(f.readAll(64),
                  std::vector<std::uint8_t>(ramp.begin(), ramp.begin() + c.packets * 2));
    }
}

TEST(AudioFile, ReadsWavInputFiles) {
    // A WAV made by ffmpeg from a corpus take holds the same samples.
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    std::string wav = makeTempDir() + "/in.wav";
    ASSERT_EQ(run("ffmpeg -v error -y -i " + quote(corpusFile("ff_stereo48k_s16le_0.5s.caf")) +
                  " -c:a pcm_s16le " + quote(wav))
                  .exitCode,
              0);
    OpenFile w(wav), c(corpusFile("ff_stereo48k_s16le_0.5s.caf"));
    ASSERT_EQ(w.status, 0);
    auto fmt = w.get<AudioStreamBasicDescription>(kAudioFilePropertyDataFormat);
    EXPECT_TRUE(tavrel::LinearPCM::isNativeInt16(fmt));
    EXPECT_EQ(fmt.mChannelsPerFrame, 2u);
    EXPECT_EQ(w.get<UInt32>(kAudioFilePropertyFileFormat), kAudioFileWAVEType);
    // Samples read from the WAV must equal those of the CAF it was converted from.
    EXPECT_EQ(w.readAll(1000), c.readAll(1000));
}

TEST(AudioFile, PathsThatNameNoFileMakeNoLocation) {
    // A null path, an empty path and a path with an embedded NUL all produce no URL.
    EXPECT_EQ(CFURLCreateWithFileSystemPath(static_cast<const char*>(nullptr), kCFURLPOSIXPathStyle,
                                            false),
              nullptr);
    EXPECT_EQ(CFURLCreateWithFileSystemPath("", kCFURLPOSIXPathStyle, false), nullptr);
    EXPECT_EQ(CFURLCreateWithFileSystemPath(std::string("a\0b", 3), kCFURLPOSIXPathStyle, false),
              nullptr);
    // A relative path is turned into an absolute one, so its path begins with '/'.
    CFURLRef rel = CFURLCreateWithFileSystemPath("x.caf", kCFURLPOSIXPathStyle, false);
    ASSERT_NE(rel, nullptr);
    EXPECT_EQ(CFURLGetPath(rel).front(), '/');
    CFRelease(rel);
}
