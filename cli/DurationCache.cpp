#include "DurationCache.h"

#include "MemoDuration.h"

#include "platform/files/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tavrel::cli {

std::string DurationCache::defaultPath() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/')
        return std::string(cache) + "/tavrel/durations";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.cache/tavrel/durations";
}

// One line per file: size, modification time in ns, inode, seconds, then the path to the end of
// the line (memo paths hold no newline: the filing rule makes the label safe).
DurationCache::DurationCache(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Entry entry;
        std::string file;
        if (!(fields >> entry.size >> entry.modifiedNs >> entry.inode >> entry.seconds))
            continue;
        fields.get();
        std::getline(fields, file);
        if (!file.empty())
            entries_[file] = entry;
    }
}

std::optional<double> DurationCache::seconds(const std::string& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::int64_t modified =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    const auto inode = static_cast<std::uint64_t>(info.st_ino);
    auto it = entries_.find(file);
    if (it != entries_.end() && it->second.size == size && it->second.modifiedNs == modified &&
        it->second.inode == inode) {
        it->second.used = true;
        return it->second.seconds;
    }
    const std::optional<double> read = MemoDuration::of(file);
    if (!read)
        return std::nullopt;
    entries_[file] = Entry{size, modified, inode, *read, true};
    changed_ = true;
    return read;
}

void DurationCache::save(bool everyMemoLookedUp) const {
    bool dropped = false;
    for (const auto& [file, entry] : entries_)
        dropped = dropped || (everyMemoLookedUp && !entry.used);
    if (!changed_ && !dropped)
        return;
    const std::size_t slash = path_.rfind('/');
    if (slash == std::string::npos || !Folders::ensureDirectory(path_.substr(0, slash)))
        return;
    // Written whole under another name, then renamed: a reader never sees half a cache.
    const std::string temporary = path_ + "." + std::to_string(::getpid());
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr)
        return;
    bool ok = true;
    for (const auto& [file, entry] : entries_)
        if (entry.used || !everyMemoLookedUp)
            ok = ok && std::fprintf(out, "%llu %lld %llu %.6f %s\n",
                                    static_cast<unsigned long long>(entry.size),
                                    static_cast<long long>(entry.modifiedNs),
                                    static_cast<unsigned long long>(entry.inode), entry.seconds,
                                    file.c_str()) > 0;
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path_.c_str()) != 0)
        std::remove(temporary.c_str());
}

} // namespace tavrel::cli
