/*
 * Parses a CAF file's header and chunk list into a `ParsedAudioFile`, holding the stream format,
 * magic cookie, channel layout and per-packet table. A single pass over the chunk headers records
 * where `desc`, `data`, `pakt`, `kuki` and `chan` lie, and the bodies are read afterwards.
 * Truncated files are accepted once a `data` chunk has been seen, and only whole packets are kept.
 * Also converts linear PCM flags between their file and in-memory forms.
 */
#include "CafReader.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/LinearPCM.h"

#include <cmath>
#include <cstring>

namespace tavrel {

namespace {

// These are the bits of the `desc` chunk's flags field, distinct from the in-memory
// `kLinearPCMFormatFlag` bits.
constexpr UInt32 kFileFlagFloat = 1;
constexpr UInt32 kFileFlagLittleEndian = 2;

// Reads `n` bytes as a big-endian number: the bytes 00 01 give 1.
std::uint64_t be(const unsigned char* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// A variable-length integer of a packet table: 7 bits a byte, high bit = more follows.
bool readVarint(const std::vector<unsigned char>& table, std::size_t* pos, std::uint64_t* out) {
    // At most 10 bytes are read; 0x81 0x00 gives (1 << 7) | 0 = 128. Running off the table, or ten
    // bytes that all have the high bit set, is a failure.
    std::uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
        if (*pos >= table.size())
            return false;
        unsigned char b = table[(*pos)++];
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) {
            *out = v;
            return true;
        }
    }
    return false;
}

struct Chunk {
    std::uint64_t bodyOffset = 0;
    std::uint64_t size = 0;
    bool present = false;
};

} // namespace

// Packed is always set, and big-endian is set only above 8 bits, since single-byte samples have no
// byte order. File flags 0 at 16 bits give Packed | SignedInteger | BigEndian.
AudioFormatFlags CafReader::memoryFlagsFromFile(UInt32 fileFlags, UInt32 bitsPerChannel) {
    AudioFormatFlags flags = kLinearPCMFormatFlagIsPacked;
    if (fileFlags & kFileFlagFloat)
        flags |= kLinearPCMFormatFlagIsFloat;
    else
        flags |= kLinearPCMFormatFlagIsSignedInteger;
    if (!(fileFlags & kFileFlagLittleEndian) && bitsPerChannel > 8)
        flags |= kLinearPCMFormatFlagIsBigEndian;
    return flags;
}

// Signedness and packing are dropped because the file form has no bits for them.
UInt32 CafReader::fileFlagsFromMemory(AudioFormatFlags memoryFlags) {
    UInt32 flags = 0;
    if (memoryFlags & kLinearPCMFormatFlagIsFloat)
        flags |= kFileFlagFloat;
    if (!(memoryFlags & kLinearPCMFormatFlagIsBigEndian))
        flags |= kFileFlagLittleEndian;
    return flags;
}

OSStatus CafReader::parse(const ByteSource& src, ParsedAudioFile* out) {
    *out = ParsedAudioFile{};
    unsigned char header[8];
    if (!src.readAt(0, header, 8))
        return kAudioFileInvalidFileError;
    if (std::memcmp(header, "caff", 4) != 0)
        return kAudioFileUnsupportedFileTypeError;
    // The 2-byte version after the type must be 1.
    if (be(header + 4, 2) != 1)
        return kAudioFileUnsupportedFileTypeError;

    const std::uint64_t fileSize = src.size();
    std::uint64_t pos = 8;
    bool first = true;
    Chunk desc, data, pakt, kuki, chan;
    while (pos < fileSize) {
        unsigned char ch[12];
        // Fewer than 12 bytes cannot hold a chunk header.
        if (fileSize - pos < 12) {
            if (data.present)
                break; // stray bytes after the audio (libsndfile leaves one)
            return kAudioFileInvalidFileError;
        }
        src.readAt(pos, ch, 12);
        const std::uint64_t body = pos + 12;
        const std::uint64_t remaining = fileSize - body;
        // The 8-byte size is read as signed so that -1 can be recognized.
        auto rawSize = static_cast<std::int64_t>(be(ch + 4, 8));
        const bool isData = std::memcmp(ch, "data", 4) == 0;
        std::uint64_t size;
        if (rawSize < 0) {
            // -1 is "to the end of the file", legal only for the audio of a file being written.
            if (!isData || rawSize != -1)
                return kAudioFileInvalidChunkError;
            size = remaining;
            out->dataSizeUnknown = true;
        } else if (static_cast<std::uint64_t>(rawSize) > remaining) {
            // A data chunk that overruns the file is a take cut short: keep what is there.
            // Anything else that overruns is damage we cannot read past.
            if (isData) {
                size = remaining;
                out->dataSizeUnknown = true;
            } else if (data.present) {
                break;
            } else {
                return kAudioFileInvalidChunkError;
            }
        } else {
            size = static_cast<std::uint64_t>(rawSize);
        }

        Chunk c{body, size, true};
        if (first) {
            // `desc` must come first and be exactly the 32 bytes decoded below.
            if (std::memcmp(ch, "desc", 4) != 0 || size != 32)
                return kAudioFileInvalidFileError;
            desc = c;
            first = false;
        } else if (std::memcmp(ch, "desc", 4) == 0) {
            return kAudioFileInvalidFileError;
        } else if (isData) {
            // The first 4 bytes of the data body are skipped when `audioOffset` is set, so a
            // smaller chunk is rejected.
            if (data.present || size < 4)
                return kAudioFileInvalidChunkError;
            data = c;
        } else if (std::memcmp(ch, "pakt", 4) == 0) {
            if (pakt.present)
                return kAudioFileInvalidChunkError;
            pakt = c;
        } else if (std::memcmp(ch, "kuki", 4) == 0) {
            // A repeated `kuki` or `chan` chunk replaces the earlier one.
            kuki = c;
        } else if (std::memcmp(ch, "chan", 4) == 0) {
            chan = c;
        }
        // Unknown chunks are skipped here, and a chunk sized to the remainder ends the loop.
        pos = body + size;
    }
    if (!desc.present || !data.present)
        return kAudioFileInvalidFileError;

    // desc: seven big-endian fields.
    unsigned char d[32];
    if (!src.readAt(desc.bodyOffset, d, 32))
        return kAudioFileInvalidFileError;
    // The sample rate is stored as the raw bits of a double and is copied into one.
    std::uint64_t rateBits = be(d, 8);
    double rate;
    std::memcpy(&rate, &rateBits, 8);
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = static_cast<UInt32>(be(d + 8, 4));
    UInt32 fileFlags = static_cast<UInt32>(be(d + 12, 4));
    f.mBytesPerPacket = static_cast<UInt32>(be(d + 16, 4));
    f.mFramesPerPacket = static_cast<UInt32>(be(d + 20, 4));
    f.mChannelsPerFrame = static_cast<UInt32>(be(d + 24, 4));
    f.mBitsPerChannel = static_cast<UInt32>(be(d + 28, 4));
    // Rejects NaN, infinite, non-positive or very high rates, a zero format, and zero or more than
    // 1024 channels.
    if (!(rate > 0) || !std::isfinite(rate) || rate > 1e7 || f.mFormatID == 0 ||
        f.mChannelsPerFrame == 0 || f.mChannelsPerFrame > 1024)
        return kAudioFileInvalidFileError;

    if (f.mFormatID == kAudioFormatLinearPCM) {
        // Only the float and little-endian bits exist in a file; anything else (such as the
        // in-memory 12) means the writer mixed up the two kinds of flags.
        if (fileFlags & ~(kFileFlagFloat | kFileFlagLittleEndian))
            return kAudioFileUnsupportedDataFormatError;
        f.mFormatFlags = memoryFlagsFromFile(fileFlags, f.mBitsPerChannel);
        // For linear PCM each packet is one frame, so the two byte counts are equal.
        f.mBytesPerFrame = f.mBytesPerPacket;
        if (!LinearPCM::isSupported(f))
            return kAudioFileUnsupportedDataFormatError;
    } else {
        f.mFormatFlags = fileFlags;
        f.mBytesPerFrame = 0;
    }
    out->format = f;
    out->fileType = fourCC("caff");

    out->audioOffset = data.bodyOffset + 4;
    std::uint64_t audioBytes = data.size - 4;

    if (kuki.present) {
        // The cookie size is limited before the allocation, so a huge declared size cannot force a
        // large buffer.
        if (kuki.size > kMaxCookieBytes)
            return kAudioFileInvalidChunkError;
        out->cookie.resize(static_cast<std::size_t>(kuki.size));
        if (!src.readAt(kuki.bodyOffset, out->cookie.data(), out->cookie.size()))
            return kAudioFileInvalidChunkError;
    }
    if (chan.present) {
        if (chan.size < 12 || chan.size > kMaxLayoutBytes)
            return kAudioFileInvalidChunkError;
        std::vector<unsigned char> raw(static_cast<std::size_t>(chan.size));
        if (!src.readAt(chan.bodyOffset, raw.data(), raw.size()))
            return kAudioFileInvalidChunkError;
        // `n` comes from 4 bytes, so `12 + 20 * n` fits in 64 bits; two descriptions need 52
        // bytes.
        std::uint64_t n = be(raw.data() + 8, 4);
        if (12 + 20 * n > chan.size)
            return kAudioFileInvalidChunkError;
        // To the in-memory record: the same fields in host order.
        out->channelLayout.resize(static_cast<std::size_t>(12 + 20 * n));
        // Every field, including the float coordinates, is a 4-byte word, so each word is
        // converted to host order in turn.
        for (std::size_t i = 0; i < out->channelLayout.size(); i += 4) {
            auto v = static_cast<std::uint32_t>(be(raw.data() + i, 4));
            std::memcpy(out->channelLayout.data() + i, &v, 4);
        }
    }

    if (!out->variablePackets()) {
        // With 1001 audio bytes and 4-byte packets this gives 250 packets holding 1000 bytes.
        out->packetCount = audioBytes / f.mBytesPerPacket; // a partial packet is dropped
        out->audioBytes = out->packetCount * f.mBytesPerPacket;
        out->maxPacketSize = f.mBytesPerPacket;
        out->validFrames = static_cast<std::int64_t>(out->packetCount * f.mFramesPerPacket);
    } else {
        if (!pakt.present || pakt.size < 24)
            return kAudioFileInvalidChunkError;
        std::vector<unsigned char> table(static_cast<std::size_t>(pakt.size));
        if (!src.readAt(pakt.bodyOffset, table.data(), table.size()))
            return kAudioFileInvalidChunkError;
        // The `pakt` header holds the packet count, the valid frames, and the priming and
        // remainder frame counts.
        auto packets = static_cast<std::int64_t>(be(table.data(), 8));
        auto validFrames = static_cast<std::int64_t>(be(table.data() + 8, 8));
        auto priming = static_cast<std::int32_t>(be(table.data() + 16, 4));
        auto remainder = static_cast<std::int32_t>(be(table.data() + 20, 4));
        // Every entry takes at least one byte, which bounds the count by the chunk's size.
        if (packets < 0 || static_cast<std::uint64_t>(packets) > pakt.size - 24 ||
            validFrames < 0 || priming < 0 || remainder < 0)
            return kAudioFileInvalidChunkError;
        std::size_t at = 24;
        std::uint64_t offset = 0;
        std::uint64_t frames = 0;
        auto count = static_cast<std::size_t>(packets);
        out->packetOffsets.reserve(count);
        out->packetSizes.reserve(count);
        out->packetFrames.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t bytes = f.mBytesPerPacket;
            std::uint64_t pf = f.mFramesPerPacket;
            // Only the fields that are zero in `desc` are stored per entry, in the order bytes
            // then frames.
            if (f.mBytesPerPacket == 0 && !readVarint(table, &at, &bytes))
                return kAudioFileInvalidChunkError;
            if (f.mFramesPerPacket == 0 && !readVarint(table, &at, &pf))
                return kAudioFileInvalidChunkError;
            if (bytes == 0 || bytes > 0xffffffffu || pf > 0xffffffffu)
                return kAudioFileInvalidChunkError;
            // A packet that runs past the audio ends the table, so `packetCount` can be lower than
            // the declared count.
            if (offset + bytes > audioBytes)
                break; // the audio ends early (a cut-off file): keep the whole packets
            out->packetOffsets.push_back(offset);
            out->packetSizes.push_back(static_cast<UInt32>(bytes));
            out->packetFrames.push_back(static_cast<UInt32>(pf));
            offset += bytes;
            frames += pf;
            if (bytes > out->maxPacketSize)
                out->maxPacketSize = static_cast<UInt32>(bytes);
        }
        out->packetCount = out->packetOffsets.size();
        out->audioBytes = offset;
        // A zero means it was not recorded, so it is derived: 10 packets of 1024 frames with 2112
        // priming frames give 8128.
        if (validFrames == 0)
            validFrames = static_cast<std::int64_t>(frames) - priming - remainder;
        out->validFrames = validFrames < 0 ? 0 : validFrames;
    }
    return 0;
}

} // namespace tavrel
