/*
 * Opens a memo's CAF file read-only, parses its header from one 4096-byte read, and accepts only
 * linear PCM with one frame per packet, so a frame index turns into a byte offset by
 * multiplication. The Version (size, nanosecond modification time, inode, device) comes from fstat
 * on the open descriptor. stillInPlace later compares the path's inode and device with it, and
 * readFrames fetches frames with pread, which uses no shared file position. The object owns the
 * descriptor: a move hands it over and leaves -1 behind, and the destructor closes it.
 */
#include "MemoFile.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/ByteSource.h"
#include "platform/audio/CafReader.h"
#include "platform/audio/LinearPCM.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tavrel {

MemoFile::Version MemoFile::Version::of(const struct stat& info) {
    Version version;
    version.size = static_cast<std::uint64_t>(info.st_size);
    // Seconds and nanoseconds are folded into one count: 2 s and 500 ns give 2000000500.
    version.modifiedNs =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    version.inode = static_cast<std::uint64_t>(info.st_ino);
    version.device = static_cast<std::uint64_t>(info.st_dev);
    return version;
}

std::optional<MemoFile::Version> MemoFile::Version::at(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return of(info);
}

Outcome<MemoFile> MemoFile::open(const std::string& path) {
    MemoFile file;
    file.path_ = path;
    file.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd_ < 0) {
        // A missing file or a path through a non-folder gets the plain "no memo file" reason; any
        // other error is reported with its strerror text.
        if (errno == ENOENT || errno == ENOTDIR)
            return Outcome<MemoFile>::failed("no memo file at " + path);
        return Outcome<MemoFile>::failed("cannot read " + path + ": " + std::strerror(errno));
    }
    struct stat info {};
    // Statting the descriptor rather than the path describes the file actually opened; a folder
    // also opens with O_RDONLY, so S_ISREG is what rejects it.
    if (::fstat(file.fd_, &info) != 0 || !S_ISREG(info.st_mode))
        return Outcome<MemoFile>::failed(path + " is not a sound file");
    file.version_ = Version::of(info);
    // A memo's header fits in its first block: one read serves the whole parse.
    unsigned char head[4096];
    // An empty file or a failed read (got <= 0) becomes kAudioFileInvalidFileError, which falls
    // through to the "damaged" message below.
    const ssize_t got = ::pread(file.fd_, head, sizeof head, 0);
    const OSStatus status =
        got <= 0 ? kAudioFileInvalidFileError
                 : CafReader::parse(ByteSource::fromFd(file.fd_, file.version_.size, head,
                                                       static_cast<std::size_t>(got)),
                                    &file.layout_);
    if (status == kAudioFileUnsupportedFileTypeError)
        return Outcome<MemoFile>::failed(path + " is not a sound file (not CAF)");
    const AudioStreamBasicDescription& format = file.layout_.format;
    if (status == kAudioFileUnsupportedDataFormatError ||
        (status == 0 && (format.mFormatID != kAudioFormatLinearPCM ||
                         !LinearPCM::isSupported(format) || format.mFramesPerPacket != 1)))
        return Outcome<MemoFile>::failed(path + " holds compressed or unusual audio, which "
                                                "cannot be edited sample by sample");
    // Written as !(rate > 0) so a NaN rate is rejected too; a zero bytes-per-frame would divide by
    // zero just below.
    if (status != 0 || !(format.mSampleRate > 0) || format.mChannelsPerFrame == 0 ||
        format.mBytesPerFrame == 0)
        return Outcome<MemoFile>::failed(path + " is not a readable sound file (damaged)");
    // A trailing partial frame is dropped: 10 audio bytes at 4 bytes per frame give 2 frames.
    file.frames_ = static_cast<std::int64_t>(file.layout_.audioBytes / format.mBytesPerFrame);
    return file;
}

MemoFile::MemoFile(MemoFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), version_(other.version_),
      layout_(std::move(other.layout_)), frames_(other.frames_) {}

MemoFile& MemoFile::operator=(MemoFile&& other) noexcept {
    // Without this guard a self-move would close the descriptor it keeps.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        version_ = other.version_;
        layout_ = std::move(other.layout_);
        frames_ = other.frames_;
    }
    return *this;
}

MemoFile::~MemoFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool MemoFile::stillInPlace() const {
    const std::optional<Version> now = Version::at(path_);
    // Only identity is compared, not size or time, so a file rewritten in place still counts as in
    // place; a deleted path gives no Version and so false.
    return now && now->inode == version_.inode && now->device == version_.device;
}

bool MemoFile::readFrames(std::int64_t first, std::size_t count, void* out) const {
    auto* bytes = static_cast<unsigned char*>(out);
    const std::size_t size = count * bytesPerFrame();
    const auto offset = static_cast<off_t>(layout_.audioOffset +
                                           static_cast<std::uint64_t>(first) * bytesPerFrame());
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd_, bytes + done, size - done, offset + done);
        // An interrupted read is retried from the same place.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // A zero return means end of file before all frames came; errno 0 lets callers tell a
            // short file from a read error.
            if (got == 0)
                errno = 0;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace tavrel
