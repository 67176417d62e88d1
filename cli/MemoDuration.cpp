#include "MemoDuration.h"

#include "platform/audio/AudioFile.h"

namespace tavrel::cli {

std::optional<double> MemoDuration::of(const std::string& path) {
    CFURLRef url = CFURLCreateWithFileSystemPath(path, kCFURLPOSIXPathStyle, false);
    if (url == nullptr)
        return std::nullopt;
    AudioFileID file = nullptr;
    const OSStatus status = AudioFileOpenURL(url, kAudioFileReadPermission, 0, &file);
    CFRelease(url);
    if (status != 0)
        return std::nullopt;
    Float64 seconds = 0;
    UInt32 size = sizeof seconds;
    const OSStatus got =
        AudioFileGetProperty(file, kAudioFilePropertyEstimatedDuration, &size, &seconds);
    AudioFileClose(file);
    if (got != 0)
        return std::nullopt;
    return seconds;
}

} // namespace tavrel::cli
