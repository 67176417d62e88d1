#include "WavReader.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/LinearPCM.h"

#include <cstring>

namespace tavrel {

namespace {
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
constexpr std::uint16_t kWavePcm = 1;
constexpr std::uint16_t kWaveFloat = 3;
constexpr std::uint16_t kWaveExtensible = 0xfffe;
} // namespace

OSStatus WavReader::parse(const ByteSource& src, ParsedAudioFile* out) {
    *out = ParsedAudioFile{};
    unsigned char header[12];
    if (!src.readAt(0, header, 12))
        return kAudioFileInvalidFileError;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return kAudioFileUnsupportedFileTypeError;

    const std::uint64_t fileSize = src.size();
    std::uint64_t pos = 12;
    bool haveFmt = false;
    std::uint16_t tag = 0, channels = 0, bits = 0, blockAlign = 0;
    std::uint32_t rate = 0;
    bool haveData = false;
    std::uint64_t dataOffset = 0, dataSize = 0;
    while (pos + 8 <= fileSize && !haveData) {
        unsigned char ch[8];
        src.readAt(pos, ch, 8);
        std::uint64_t size = le32(ch + 4);
        std::uint64_t body = pos + 8;
        if (std::memcmp(ch, "fmt ", 4) == 0) {
            unsigned char fmt[40] = {};
            if (size < 16 || !src.readAt(body, fmt, size < 40 ? size : 40))
                return kAudioFileInvalidChunkError;
            tag = le16(fmt);
            channels = le16(fmt + 2);
            rate = le32(fmt + 4);
            blockAlign = le16(fmt + 12);
            bits = le16(fmt + 14);
            if (tag == kWaveExtensible) {
                if (size < 40)
                    return kAudioFileInvalidChunkError;
                tag = le16(fmt + 24); // the sub-format GUID starts with the plain tag
            }
            haveFmt = true;
        } else if (std::memcmp(ch, "data", 4) == 0) {
            haveData = true;
            dataOffset = body;
            // A size past the end (or 0xffffffff from a streaming writer) keeps what is there.
            dataSize = size > fileSize - body ? fileSize - body : size;
            out->dataSizeUnknown = size > fileSize - body;
        }
        pos = body + size + (size & 1);
    }
    if (!haveFmt || !haveData)
        return kAudioFileInvalidFileError;
    if (channels == 0 || rate == 0 || (tag != kWavePcm && tag != kWaveFloat))
        return kAudioFileUnsupportedDataFormatError;

    AudioStreamBasicDescription f =
        LinearPCM::describe(rate, channels, bits, tag == kWaveFloat, false);
    if (bits == 8)
        f.mFormatFlags &= ~kLinearPCMFormatFlagIsSignedInteger; // WAV bytes are unsigned
    if (!LinearPCM::isSupported(f) || blockAlign != f.mBytesPerFrame)
        return kAudioFileUnsupportedDataFormatError;

    out->fileType = fourCC("WAVE");
    out->format = f;
    out->audioOffset = dataOffset;
    out->packetCount = dataSize / f.mBytesPerPacket;
    out->audioBytes = out->packetCount * f.mBytesPerPacket;
    out->maxPacketSize = f.mBytesPerPacket;
    out->validFrames = static_cast<std::int64_t>(out->packetCount);
    return 0;
}

} // namespace tavrel
