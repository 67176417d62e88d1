/*
 * Backs each AudioFileID with a heap object that either reads a parsed WAV or CAF through its own
 * descriptor or writes a CAF through a CafWriter and can read it back. open picks the parser from
 * the file's first four bytes, while create hands the path and format to the writer. In both cases
 * the ID is the object pointer itself. Every property and read call starts from layout(), which
 * for a written file rebuilds the structure from the writer's current counts, so packets written
 * so far are visible.
 */
#include "AudioFileObject.h"

#include "platform/audio/PropertyData.h"

#include "platform/audio/ByteSource.h"
#include "platform/audio/CafReader.h"
#include "platform/audio/WavReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {
template <typename T> OSStatus give(const T& value, UInt32* ioSize, void* out) {
    return copyPropertyValue(value, out, ioSize, kAudioFileBadPropertySizeError);
}

// A null destination is allowed only for empty data, and a size smaller than the data fails. A
// larger size is shrunk to what was copied: a 10-byte cookie with *ioSize 16 copies 10 bytes and
// sets *ioSize to 10.
OSStatus giveBytes(const std::vector<std::uint8_t>& bytes, UInt32* ioSize, void* out) {
    if (!ioSize || (!out && !bytes.empty()))
        return kAudio_ParamError;
    if (*ioSize < bytes.size())
        return kAudioFileBadPropertySizeError;
    if (!bytes.empty())
        std::memcpy(out, bytes.data(), bytes.size());
    *ioSize = static_cast<UInt32>(bytes.size());
    return 0;
}
} // namespace

OSStatus AudioFileObject::open(const std::string& path, AudioFileID* out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A denied open maps to kAudioFilePermissionsError and every other failure to
    // kAudioFileFileNotFoundError.
    if (fd < 0)
        return errno == EACCES ? kAudioFilePermissionsError : kAudioFileFileNotFoundError;
    struct stat st;
    // Directories, pipes and other non-regular files are refused; the descriptor is closed here
    // because no object owns it yet.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kAudioFileInvalidFileError;
    }
    ByteSource src = ByteSource::fromFd(fd, static_cast<std::uint64_t>(st.st_size));
    // The magic is zeroed and readAt's result is not checked, so a file shorter than four bytes
    // compares as not RIFF and goes to the CAF parser.
    unsigned char magic[4] = {};
    src.readAt(0, magic, 4);
    std::unique_ptr<AudioFileObject> f(new AudioFileObject());
    f->fd_ = fd;
    OSStatus status;
    if (std::memcmp(magic, "RIFF", 4) == 0)
        status = WavReader::parse(src, &f->parsed_);
    else
        status = CafReader::parse(src, &f->parsed_);
    if (status != 0)
        return status; // f closes the descriptor
    *out = f.release()->id();
    return 0;
}

OSStatus AudioFileObject::create(const std::string& path, const AudioStreamBasicDescription& format,
                                 bool erase, AudioFileID* out) {
    std::unique_ptr<AudioFileObject> f(new AudioFileObject());
    // The writer opens its own file, so fd_ stays -1 and later reads use the writer's descriptor.
    OSStatus status = CafWriter::create(path, format, erase, &f->writer_);
    if (status != 0)
        return status;
    *out = f.release()->id();
    return 0;
}

AudioFileObject::~AudioFileObject() {
    close();
}

// Resetting fd_ to -1 keeps the destructor's close, after AudioFileClose, from closing the
// descriptor again.
OSStatus AudioFileObject::close() {
    OSStatus status = 0;
    if (writer_)
        status = writer_->close();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    return status;
}

// A read file keeps what was parsed at open. A written one is rebuilt on each call from
// constant-size packets: 100 packets of 4 bytes with 1 frame each give 400 audio bytes, a maximum
// packet size of 4 and 100 valid frames.
const ParsedAudioFile& AudioFileObject::layout() {
    if (writer_) {
        parsed_.fileType = kAudioFileCAFType;
        parsed_.format = writer_->format();
        parsed_.audioOffset = writer_->audioOffset();
        parsed_.packetCount = writer_->packetCount();
        parsed_.audioBytes = parsed_.packetCount * parsed_.format.mBytesPerPacket;
        parsed_.maxPacketSize = parsed_.format.mBytesPerPacket;
        parsed_.validFrames =
            static_cast<std::int64_t>(parsed_.packetCount * parsed_.format.mFramesPerPacket);
        parsed_.cookie = writer_->cookie();
        parsed_.channelLayout = writer_->channelLayout();
    }
    return parsed_;
}

// Cookie and channel layout report their current length and are writable only on a created file;
// the other sizes follow the value type, and both outputs may be null.
OSStatus AudioFileObject::propertyInfo(AudioFilePropertyID prop, UInt32* size, UInt32* writable) {
    const ParsedAudioFile& p = layout();
    UInt32 s = 0;
    bool canWrite = false;
    switch (prop) {
    case kAudioFilePropertyFileFormat:
    case kAudioFilePropertyMaximumPacketSize:
    case kAudioFilePropertyPacketSizeUpperBound:
        s = 4;
        break;
    case kAudioFilePropertyDataFormat:
        s = sizeof(AudioStreamBasicDescription);
        break;
    case kAudioFilePropertyAudioDataByteCount:
    case kAudioFilePropertyAudioDataPacketCount:
    case kAudioFilePropertyDataOffset:
    case kAudioFilePropertyEstimatedDuration:
    case kAudioFilePropertyValidFrameCount:
        s = 8;
        break;
    case kAudioFilePropertyMagicCookieData:
        s = static_cast<UInt32>(p.cookie.size());
        canWrite = writer_ != nullptr;
        break;
    case kAudioFilePropertyChannelLayout:
        s = static_cast<UInt32>(p.channelLayout.size());
        canWrite = writer_ != nullptr;
        break;
    default:
        return kAudioFileUnsupportedPropertyError;
    }
    if (size)
        *size = s;
    if (writable)
        *writable = canWrite ? 1 : 0;
    return 0;
}

OSStatus AudioFileObject::getProperty(AudioFilePropertyID prop, UInt32* ioSize, void* out) {
    const ParsedAudioFile& p = layout();
    switch (prop) {
    case kAudioFilePropertyFileFormat:
        return give<UInt32>(p.fileType, ioSize, out);
    case kAudioFilePropertyDataFormat:
        return give(p.format, ioSize, out);
    case kAudioFilePropertyMaximumPacketSize:
    case kAudioFilePropertyPacketSizeUpperBound:
        return give<UInt32>(p.maxPacketSize, ioSize, out);
    case kAudioFilePropertyAudioDataByteCount:
        return give<UInt64>(p.audioBytes, ioSize, out);
    case kAudioFilePropertyAudioDataPacketCount:
        return give<UInt64>(p.packetCount, ioSize, out);
    case kAudioFilePropertyDataOffset:
        return give<SInt64>(static_cast<SInt64>(p.audioOffset), ioSize, out);
    case kAudioFilePropertyValidFrameCount:
        return give<SInt64>(p.validFrames, ioSize, out);
    case kAudioFilePropertyEstimatedDuration:
        // Duration is valid frames over the sample rate, e.g. 88200 frames at 44100 Hz give 2.0
        // seconds.
        return give<Float64>(static_cast<double>(p.validFrames) / p.format.mSampleRate, ioSize,
                             out);
    case kAudioFilePropertyMagicCookieData:
        return giveBytes(p.cookie, ioSize, out);
    case kAudioFilePropertyChannelLayout:
        return giveBytes(p.channelLayout, ioSize, out);
    default:
        return kAudioFileUnsupportedPropertyError;
    }
}

OSStatus AudioFileObject::setProperty(AudioFilePropertyID prop, UInt32 size, const void* data) {
    // The property is checked before writability, so an unsupported property on a read file
    // reports unsupported, not a permissions error.
    if (prop != kAudioFilePropertyMagicCookieData && prop != kAudioFilePropertyChannelLayout)
        return kAudioFileUnsupportedPropertyError;
    if (!writer_)
        return kAudioFilePermissionsError;
    if (prop == kAudioFilePropertyMagicCookieData)
        return writer_->setCookie(data, size);
    return writer_->setChannelLayout(data, size);
}

OSStatus AudioFileObject::readPackets(UInt32* outNumBytes, AudioStreamPacketDescription* descs,
                                      SInt64 start, UInt32* ioNumPackets, void* buffer) {
    if (!ioNumPackets || !outNumBytes)
        return kAudio_ParamError;
    const ParsedAudioFile& p = layout();
    // Both counts are zeroed first, so any early return reports nothing delivered.
    UInt32 want = *ioNumPackets;
    *ioNumPackets = 0;
    *outNumBytes = 0;
    if (start < 0)
        return kAudioFileInvalidPacketOffsetError;
    // Asking for nothing or starting at or past the end succeeds with zero packets before the
    // buffer is checked, so a null buffer is accepted there.
    if (want == 0 || static_cast<std::uint64_t>(start) >= p.packetCount)
        return 0;
    if (!buffer)
        return kAudio_ParamError;
    auto first = static_cast<std::uint64_t>(start);
    // The count is clamped to the packets left, e.g. 10 packets, start 8 and want 5 deliver 2.
    std::uint64_t n = p.packetCount - first < want ? p.packetCount - first : want;
    int fd = writer_ ? writer_->fd() : fd_;
    std::uint64_t size = 0;
    std::uint64_t from;
    // Offsets in the descriptions are rebased to the first packet read, and per-packet frames are
    // set only when the format has no fixed frames per packet.
    if (p.variablePackets()) {
        if (!descs)
            return kAudio_ParamError;
        from = p.packetOffsets[first];
        for (std::uint64_t i = 0; i < n; ++i) {
            descs[i].mStartOffset = static_cast<SInt64>(p.packetOffsets[first + i] - from);
            descs[i].mVariableFramesInPacket =
                p.format.mFramesPerPacket == 0 ? p.packetFrames[first + i] : 0;
            descs[i].mDataByteSize = p.packetSizes[first + i];
            size += p.packetSizes[first + i];
        }
    } else {
        // Constant packets are found by multiplication, e.g. 4-byte packets from packet 3 start 12
        // bytes into the audio data.
        from = first * p.format.mBytesPerPacket;
        size = n * p.format.mBytesPerPacket;
        if (descs) {
            for (std::uint64_t i = 0; i < n; ++i)
                descs[i] = {static_cast<SInt64>(i * p.format.mBytesPerPacket), 0,
                            p.format.mBytesPerPacket};
        }
    }
    if (size > 0xffffffffu)
        return kAudio_ParamError;
    // The source ends where the recorded audio data ends, and the read starts at the data offset
    // plus the packet offset.
    ByteSource src = ByteSource::fromFd(fd, p.audioOffset + p.audioBytes);
    if (!src.readAt(p.audioOffset + from, buffer, static_cast<std::size_t>(size)))
        return kAudioFileUnspecifiedError; // the file shrank under us
    *ioNumPackets = static_cast<UInt32>(n);
    *outNumBytes = static_cast<UInt32>(size);
    return 0;
}

OSStatus AudioFileObject::writePackets(UInt32 numBytes, const AudioStreamPacketDescription* descs,
                                       SInt64 start, UInt32* ioNumPackets, const void* buffer) {
    (void)descs; // constant-size packets only
    // Only a created file has a writer; checks on the starting packet are left to it.
    if (!writer_)
        return kAudioFilePermissionsError;
    return writer_->writePackets(start, ioNumPackets, numBytes, buffer);
}

} // namespace tavrel
