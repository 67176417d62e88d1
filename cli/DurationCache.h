#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

struct stat;

namespace tavrel::cli {

// Durations of memo files already read, so that listing thousands of memos reads no audio
// file it has seen unchanged: an entry holds while the file's size, modification time and inode
// stay the same. Kept in $XDG_CACHE_HOME/tavrel/durations (a cache: losing it costs only time).
class DurationCache {
  public:
    // $XDG_CACHE_HOME/tavrel/durations, or ~/.cache/tavrel/durations.
    static std::string defaultPath();

    explicit DurationCache(std::string path = defaultPath());
    ~DurationCache();
    DurationCache(const DurationCache&) = delete;
    DurationCache& operator=(const DurationCache&) = delete;

    // The file's duration in seconds; none when it is missing or unreadable.
    std::optional<double> seconds(const std::string& file);

    // Writes the cache when it changed: after a look-up of every memo, only the entries looked up
    // (deleted memos drop out); after a part of them, every entry. A cache that cannot be written
    // is left as it was.
    void save(bool everyMemoLookedUp) const;

  private:
    struct Entry {
        std::uint64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::uint64_t inode = 0;
        double seconds = 0;
        bool used = false;
    };
    int statFile(const std::string& file, struct stat* info);

    std::string path_;
    // The folder of the last file looked up, open: memos share one, and a look-up relative to
    // it spares the walk down the whole path.
    std::string folder_;
    int folderFd_ = -1;
    std::unordered_map<std::string, Entry> entries_;
    bool changed_ = false;
};

} // namespace tavrel::cli
