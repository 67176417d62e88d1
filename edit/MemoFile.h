#pragma once

#include "platform/audio/ParsedAudioFile.h"
#include "platform/log/Outcome.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct stat;

namespace tavrel {

// A memo's sound file open for reading: its CAF layout (linear PCM only, the one kind of audio
// that can be cut at any frame) and the version of the file that was opened, so that caches and
// edits can tell when the file changed or went away under them.
class MemoFile {
  public:
    // Which file a path named: a new size, modification time or inode is another version.
    struct Version {
        std::uint64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::uint64_t inode = 0;
        std::uint64_t device = 0;

        bool operator==(const Version&) const = default;
        static Version of(const struct stat& info);
        // None when nothing is at `path`.
        static std::optional<Version> at(const std::string& path);
    };

    // Fails with a plain reason for a missing file, one that is not a CAF sound file, and audio
    // that is not linear PCM.
    static Outcome<MemoFile> open(const std::string& path);

    MemoFile(MemoFile&& other) noexcept;
    MemoFile& operator=(MemoFile&& other) noexcept;
    MemoFile(const MemoFile&) = delete;
    MemoFile& operator=(const MemoFile&) = delete;
    ~MemoFile();

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    const Version& version() const { return version_; }
    const ParsedAudioFile& layout() const { return layout_; }
    const AudioStreamBasicDescription& format() const { return layout_.format; }
    double sampleRate() const { return layout_.format.mSampleRate; }
    std::uint32_t channels() const { return layout_.format.mChannelsPerFrame; }
    std::uint32_t bytesPerFrame() const { return layout_.format.mBytesPerFrame; }
    std::int64_t frames() const { return frames_; }
    double seconds() const { return static_cast<double>(frames_) / sampleRate(); }

    // False once the path was deleted, or names another file than the one opened.
    bool stillInPlace() const;
    // Reads frames [first, first + count) into `out`; false on a read error or a short read
    // (errno says which, 0 for a short one).
    bool readFrames(std::int64_t first, std::size_t count, void* out) const;

  private:
    MemoFile() = default;

    std::string path_;
    int fd_ = -1;
    Version version_;
    ParsedAudioFile layout_;
    std::int64_t frames_ = 0;
};

} // namespace tavrel
