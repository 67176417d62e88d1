/*
 * Reads how many seconds a memo's CAF file plays. It opens the file, reads at most its first 1024
 * bytes, and gives them to CafReader together with the file's size.
 */
#include "MemoDuration.h"

#include "platform/audio/ByteSource.h"
#include "platform/audio/CafReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::cli {

std::optional<double> MemoDuration::of(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // A take's header fits in its first block; one read serves the whole parse.
    unsigned char head[1024];
    struct stat info {};
    // If fstat fails, got is -1, so the parse is skipped and seconds stays empty; the descriptor
    // is still closed below.
    const ssize_t got = ::fstat(fd, &info) == 0 ? ::pread(fd, head, sizeof head, 0) : -1;
    std::optional<double> seconds;
    ParsedAudioFile parsed;
    if (got > 0 &&
        CafReader::parse(ByteSource::fromFd(fd, static_cast<std::uint64_t>(info.st_size), head,
                                            static_cast<std::size_t>(got)),
                         &parsed) == 0 &&
        parsed.format.mSampleRate > 0) {
        // A positive validFrames is used as it stands; otherwise packets times frames per packet.
        // For example, 1000 packets of 4096 frames at 44100 Hz give about 92.9 seconds.
        const double frames = parsed.validFrames > 0 ? static_cast<double>(parsed.validFrames)
                                                     : static_cast<double>(parsed.packetCount) *
                                                           parsed.format.mFramesPerPacket;
        seconds = frames / parsed.format.mSampleRate;
    }
    ::close(fd);
    return seconds;
}

} // namespace tavrel::cli
