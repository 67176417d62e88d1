/*
 * Creates, fills and repairs CAF files whose packets all have one size, using a raw descriptor and
 * positioned reads and writes. create checks the format, makes a new file and writes the preamble
 * through rewritePreamble. The preamble is the header, desc, optional chan and kuki, and the data
 * chunk's header. writePackets puts packet i at audioOffset_ + i × bytes per packet and then
 * rewrites the data size field at dataSizeOffset_. setCookie and setChannelLayout rebuild the
 * preamble and move any written audio when its length changes. repairDataSize works by path on a
 * file no writer holds.
 */
#include "CafWriter.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/CafReader.h"
#include "platform/audio/LinearPCM.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {

// Appends the low `bytes` bytes of v, most significant first; v = 32 with bytes = 8 gives seven
// zero bytes, then 0x20.
void putBE(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Copies exactly four characters, so `tag` must hold at least four.
void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(tag[i]));
}

// EEXIST lands here when O_EXCL finds the path taken, and EISDIR when the path is a directory;
// both are reported as a permissions error.
OSStatus statusForErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return kAudioFileFileNotFoundError;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR:
        return kAudioFilePermissionsError;
    default:
        return kAudioFileUnspecifiedError;
    }
}

// Uses pwrite at absolute offsets, so the descriptor's file position is neither used nor moved. It
// retries on EINTR and stops on an error or a zero-length write. *written gets the bytes that did
// land even on failure, and writePackets counts packets from it.
bool writeAll(int fd, const void* data, std::size_t size, std::uint64_t offset,
              std::size_t* written) {
    auto* p = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (written)
        *written = done;
    return done == size;
}

// Like writeAll, but end of file (n == 0) before `size` bytes counts as failure.
bool readAll(int fd, void* data, std::size_t size, std::uint64_t offset) {
    auto* p = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

OSStatus CafWriter::create(const std::string& path, const AudioStreamBasicDescription& format,
                           bool erase, std::unique_ptr<CafWriter>* out) {
    // Cleared first, so every failure leaves *out empty.
    out->reset();
    // A non-PCM format must have fixed bytes and frames per packet, because this writer has no
    // packet table.
    if (format.mFormatID == kAudioFormatLinearPCM) {
        if (!LinearPCM::isSupported(format))
            return kAudioFileUnsupportedDataFormatError;
    } else if (!LinearPCM::isWellFormed(format) || format.mBytesPerPacket == 0 ||
               format.mFramesPerPacket == 0) {
        // Packets of varying size would need a packet table.
        return kAudioFileUnsupportedDataFormatError;
    }
    if (erase) {
        struct stat st;
        // A directory is refused here instead of being passed to unlink; a missing file (ENOENT)
        // is not an error.
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return kAudioFilePermissionsError;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return statusForErrno(errno);
    }
    // O_EXCL makes this call create the file itself. If the path exists because `erase` was false,
    // open fails with EEXIST.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return statusForErrno(errno);
    std::unique_ptr<CafWriter> w(new CafWriter());
    w->fd_ = fd;
    w->format_ = format;
    // Writes the preamble with packets_ at 0, so the data size field starts at 4, which covers the
    // edit count alone.
    OSStatus status = w->rewritePreamble();
    if (status != 0) {
        // Resetting closes the descriptor through the destructor before the half-written file is
        // removed.
        w.reset();
        ::unlink(path.c_str());
        return status;
    }
    *out = std::move(w);
    return 0;
}

OSStatus CafWriter::repairDataSize(const std::string& path, std::uint64_t* packets, bool* changed) {
    if (changed)
        *changed = false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return statusForErrno(errno);
    // Closes the descriptor on every return below.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return statusForErrno(errno);
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    unsigned char header[12];
    // Only the 8-byte file header is checked (tag, version, flags); the chunk walk starts right
    // after it.
    if (!readAll(fd, header, 8, 0) || std::memcmp(header, "caff", 4) != 0)
        return kAudioFileInvalidFileError;
    // Reads `bytes` bytes as a big-endian unsigned value.
    auto be = [](const unsigned char* p, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | p[i];
        return v;
    };
    std::uint64_t bytesPerPacket = 0;
    // Each chunk header is a 4-byte type and an 8-byte size, so the walk stops once fewer than 12
    // bytes remain.
    for (std::uint64_t at = 8; at + 12 <= fileSize;) {
        if (!readAll(fd, header, 12, at))
            return kAudioFileInvalidChunkError;
        const std::uint64_t size = be(header + 4, 8);
        const std::uint64_t body = at + 12;
        if (std::memcmp(header, "desc", 4) == 0) {
            unsigned char desc[32];
            if (size < 32 || !readAll(fd, desc, 32, body))
                return kAudioFileInvalidChunkError;
            // Bytes per packet sits at body offset 16, after the 8-byte rate, format ID and flags;
            // frames per packet follows at 20. Either being 0 means packets vary in size.
            bytesPerPacket = be(desc + 16, 4);
            if (bytesPerPacket == 0 || be(desc + 20, 4) == 0)
                return kAudioFileUnsupportedDataFormatError;
        } else if (std::memcmp(header, "data", 4) == 0) {
            // Chunks after the audio (as other tools may write) mean it is not a take of ours.
            auto chunksFollow = [&](std::uint64_t from) {
                unsigned char next[12];
                // Succeeds only if the bytes from `from` parse as chunks with printable
                // four-character tags whose sizes fit and end exactly at the end of the file.
                // Anything else makes the trailing bytes count as audio.
                while (from + 12 <= fileSize && readAll(fd, next, 12, from)) {
                    for (int i = 0; i < 4; ++i)
                        if (next[i] < 0x20 || next[i] > 0x7e)
                            return false;
                    const std::uint64_t length = be(next + 4, 8);
                    if (length > fileSize - from - 12)
                        return false;
                    from += 12 + length;
                    if (from == fileSize)
                        return true;
                }
                return false;
            };
            // The data chunk counts as last in three cases: its size is all ones, its stated end
            // reaches or passes the end of the file, or what follows its stated end does not parse
            // as chunks.
            const bool last =
                size == ~std::uint64_t{0} || body + size >= fileSize || !chunksFollow(body + size);
            // A data chunk seen before any desc leaves bytesPerPacket at 0, and there is then
            // nothing to divide by.
            if (!last || bytesPerPacket == 0 || body + 4 > fileSize)
                return kAudioFileInvalidChunkError;
            // With the body at 100, a file of 1030 bytes and 4 bytes per packet, (1030 − 100 − 4)
            // / 4 = 231 packets. Then wanted = 928 and the file is cut to 1028, dropping a 2-byte
            // partial packet.
            const std::uint64_t whole = (fileSize - body - 4) / bytesPerPacket;
            const std::uint64_t wanted = 4 + whole * bytesPerPacket;
            if (wanted != size) {
                unsigned char field[8];
                for (int i = 0; i < 8; ++i)
                    field[i] = static_cast<unsigned char>(wanted >> (8 * (7 - i)));
                if (!writeAll(fd, field, 8, at + 4, nullptr))
                    return statusForErrno(errno);
                if (changed)
                    *changed = true;
            }
            if (body + wanted < fileSize) {
                if (::ftruncate(fd, static_cast<off_t>(body + wanted)) != 0)
                    return statusForErrno(errno);
                if (changed)
                    *changed = true;
            }
            if (packets)
                *packets = whole;
            return 0;
        }
        // A chunk running past the end stops the walk, and without a data chunk the result is an
        // error.
        if (size > fileSize - body)
            break;
        at = body + size;
    }
    return kAudioFileInvalidChunkError;
}

CafWriter::~CafWriter() {
    close();
}

std::vector<std::uint8_t> CafWriter::preamble() const {
    std::vector<std::uint8_t> p;
    // 128 bytes cover the fixed parts: header, desc, the chunk headers and the edit count.
    p.reserve(128 + layout_.size() + cookie_.size());
    putTag(p, "caff");
    putBE(p, 1, 2);
    putBE(p, 0, 2);

    putTag(p, "desc");
    putBE(p, 32, 8);
    std::uint64_t rateBits;
    // The sample rate goes out as the raw bits of its double, big-endian.
    std::memcpy(&rateBits, &format_.mSampleRate, 8);
    putBE(p, rateBits, 8);
    putBE(p, format_.mFormatID, 4);
    UInt32 flags = format_.mFormatID == kAudioFormatLinearPCM
                       ? CafReader::fileFlagsFromMemory(format_.mFormatFlags)
                       : format_.mFormatFlags;
    putBE(p, flags, 4);
    putBE(p, format_.mBytesPerPacket, 4);
    putBE(p, format_.mFramesPerPacket, 4);
    putBE(p, format_.mChannelsPerFrame, 4);
    putBE(p, format_.mBitsPerChannel, 4);

    if (!layout_.empty()) {
        putTag(p, "chan");
        putBE(p, layout_.size(), 8);
        // layout_ always holds 12 + 20n bytes (see setChannelLayout), a multiple of 4. Each 4-byte
        // word is swapped from host order to big-endian on its own.
        for (std::size_t i = 0; i < layout_.size(); i += 4) {
            std::uint32_t v;
            std::memcpy(&v, layout_.data() + i, 4);
            putBE(p, v, 4);
        }
    }
    if (!cookie_.empty()) {
        putTag(p, "kuki");
        putBE(p, cookie_.size(), 8);
        p.insert(p.end(), cookie_.begin(), cookie_.end());
    }
    putTag(p, "data");
    // The preamble ends right after the edit count, so its length is the offset where the audio
    // starts.
    putBE(p, 4 + packets_ * format_.mBytesPerPacket, 8);
    putBE(p, 0, 4); // edit count
    return p;
}

OSStatus CafWriter::rewritePreamble() {
    if (fd_ < 0)
        return kAudioFileNotOpenError;
    std::vector<std::uint8_t> p = preamble();
    const std::uint64_t newOffset = p.size();
    const std::uint64_t audio = packets_ * format_.mBytesPerPacket;
    // Audio is moved only when the preamble's length changed and packets exist.
    if (newOffset != audioOffset_ && audio > 0) {
        // Move the audio so the new chunks fit in front of it (rare: a cookie or layout set
        // after packets were written). Copy in the direction that never overwrites unread bytes.
        std::vector<unsigned char> chunk(1 << 16);
        // When growing, the copy runs from the end backwards, so no source block is overwritten
        // before it is read. When shrinking, it runs from the front.
        if (newOffset > audioOffset_) {
            std::uint64_t left = audio;
            while (left > 0) {
                std::uint64_t n = left < chunk.size() ? left : chunk.size();
                left -= n;
                if (!readAll(fd_, chunk.data(), n, audioOffset_ + left) ||
                    !writeAll(fd_, chunk.data(), n, newOffset + left, nullptr))
                    return kAudioFileUnspecifiedError;
            }
        } else {
            for (std::uint64_t at = 0; at < audio;) {
                std::uint64_t n = audio - at < chunk.size() ? audio - at : chunk.size();
                if (!readAll(fd_, chunk.data(), n, audioOffset_ + at) ||
                    !writeAll(fd_, chunk.data(), n, newOffset + at, nullptr))
                    return kAudioFileUnspecifiedError;
                at += n;
            }
        }
    }
    // Written after the move, because a longer preamble covers bytes that held audio before the
    // move.
    if (!writeAll(fd_, p.data(), p.size(), 0, nullptr))
        return kAudioFileUnspecifiedError;
    // Drops the stale tail that is left when the preamble shrank.
    if (::ftruncate(fd_, static_cast<off_t>(newOffset + audio)) != 0)
        return kAudioFileUnspecifiedError;
    audioOffset_ = newOffset;
    // The size field lies 12 bytes before the audio: 8 bytes of size, then 4 bytes of edit count.
    dataSizeOffset_ = newOffset - 12;
    return 0;
}

// Called after every packet write (on the audio callback's thread): no allocation.
OSStatus CafWriter::writeDataSize() {
    std::uint64_t v = 4 + packets_ * format_.mBytesPerPacket;
    unsigned char size[8];
    for (int i = 0; i < 8; ++i)
        size[i] = static_cast<unsigned char>(v >> (8 * (7 - i)));
    return writeAll(fd_, size, 8, dataSizeOffset_, nullptr) ? 0 : kAudioFileUnspecifiedError;
}

OSStatus CafWriter::writePackets(std::int64_t startPacket, UInt32* ioNumPackets, UInt32 numBytes,
                                 const void* data) {
    if (fd_ < 0)
        return kAudioFileNotOpenError;
    if (!ioNumPackets || (!data && *ioNumPackets > 0))
        return kAudio_ParamError;
    // startPacket can be at most packets_, so a write overwrites or appends but never leaves a
    // gap.
    if (startPacket < 0 || static_cast<std::uint64_t>(startPacket) > packets_) {
        *ioNumPackets = 0;
        return kAudioFileInvalidPacketOffsetError;
    }
    // create refuses non-PCM formats whose bytes per packet is 0.
    const UInt32 bpp = format_.mBytesPerPacket;
    UInt32 n = *ioNumPackets;
    // Take *ioNumPackets = 10, numBytes = 30 and bpp = 4: 7 packets (28 bytes) are written and 2
    // bytes are ignored.
    if (n > numBytes / bpp)
        n = numBytes / bpp;
    *ioNumPackets = 0;
    if (n == 0)
        return 0;
    std::size_t written = 0;
    bool ok = writeAll(fd_, data, static_cast<std::size_t>(n) * bpp,
                       audioOffset_ + static_cast<std::uint64_t>(startPacket) * bpp, &written);
    // Count whole packets that reached the file, even after a failed write (a full disk):
    // the size field then still covers exactly what is there.
    auto done = static_cast<UInt32>(written / bpp);
    // The count grows only when the write goes past the current end; rewriting earlier packets
    // leaves it unchanged.
    std::uint64_t end = static_cast<std::uint64_t>(startPacket) + done;
    if (end > packets_)
        packets_ = end;
    *ioNumPackets = done;
    // The size is written even after a failed write; the write's error is then returned in
    // preference to the size status.
    OSStatus sizeStatus = writeDataSize();
    if (!ok)
        return kAudioFileUnspecifiedError;
    return sizeStatus;
}

OSStatus CafWriter::setCookie(const void* data, UInt32 size) {
    if (fd_ < 0)
        return kAudioFileNotOpenError;
    if (size > 0 && !data)
        return kAudio_ParamError;
    // The same cap the reader applies.
    if (size > CafReader::kMaxCookieBytes)
        return kAudioFileBadPropertySizeError;
    auto* p = static_cast<const std::uint8_t*>(data);
    // A size of 0 empties the cookie, so the next preamble has no kuki chunk.
    cookie_.assign(p, p + size);
    return rewritePreamble();
}

OSStatus CafWriter::setChannelLayout(const void* layout, UInt32 size) {
    if (fd_ < 0)
        return kAudioFileNotOpenError;
    // The record's fixed head is 12 bytes.
    if (!layout || size < 12 || size > CafReader::kMaxLayoutBytes)
        return kAudioFileBadPropertySizeError;
    UInt32 n;
    // The description count sits at byte 8 in host order; each description takes 20 bytes.
    std::memcpy(&n, static_cast<const unsigned char*>(layout) + 8, 4);
    // Computed in 64 bits so that a huge count cannot wrap.
    if (static_cast<std::uint64_t>(n) * 20 + 12 > size)
        return kAudioFileBadPropertySizeError;
    auto* p = static_cast<const std::uint8_t*>(layout);
    // Only 12 + 20n bytes are kept, for example 52 when n = 2; extra bytes in `size` are dropped.
    layout_.assign(p, p + 12 + 20 * static_cast<std::size_t>(n));
    return rewritePreamble();
}

OSStatus CafWriter::close() {
    if (fd_ < 0)
        return 0;
    // Writes the size one last time. A failure to close is reported only when that write
    // succeeded.
    OSStatus status = writeDataSize();
    if (::close(fd_) != 0 && status == 0)
        status = kAudioFileUnspecifiedError;
    // Set even on failure, so later calls return kAudioFileNotOpenError and a second close returns
    // 0.
    fd_ = -1;
    return status;
}

} // namespace tavrel
