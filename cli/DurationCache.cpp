#include "DurationCache.h"

#include "MemoDuration.h"

#include "platform/files/Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    std::FILE* in = std::fopen(path_.c_str(), "re");
    if (in == nullptr)
        return;
    std::string text;
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        text.append(buffer, got);
    std::fclose(in);
    entries_.reserve(text.size() / 100);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        char* p = nullptr;
        Entry entry;
        entry.size = std::strtoull(line.c_str(), &p, 10);
        entry.modifiedNs = std::strtoll(p, &p, 10);
        entry.inode = std::strtoull(p, &p, 10);
        entry.seconds = std::strtod(p, &p);
        if (*p != ' ' || p[1] == '\0')
            continue; // a damaged line: that file is read again
        entries_.emplace(std::string(p + 1), entry);
    }
}

DurationCache::~DurationCache() {
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

int DurationCache::statFile(const std::string& file, struct stat* info) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return ::stat(file.c_str(), info);
    if (file.compare(0, slash, folder_) != 0 || folder_.size() != slash) {
        if (folderFd_ >= 0)
            ::close(folderFd_);
        folder_ = file.substr(0, slash);
        folderFd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return folderFd_ >= 0 ? ::fstatat(folderFd_, file.c_str() + slash + 1, info, 0)
                          : ::stat(file.c_str(), info);
}

std::optional<double> DurationCache::seconds(const std::string& file) {
    struct stat info {};
    if (statFile(file, &info) != 0)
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
