#include "DurationCache.h"

#include "MemoDuration.h"

#include "platform/files/Folders.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

namespace tavrel::cli {

namespace {

// Files one thread looks up at least: below that, a thread costs more than it saves.
constexpr std::size_t kFilesPerThread = 1024;
constexpr unsigned kMostThreads = 4;
// Checks a thread takes at a time from the shared counter: few, as the listing may be waiting
// for one of them.
constexpr std::size_t kBatch = 16;

} // namespace

// Stats a file by its name within the folder of the last one, kept open: memos share one
// folder, and a look-up relative to it spares the walk down the whole path.
class DurationCache::FolderStat {
  public:
    FolderStat() = default;
    FolderStat(const FolderStat&) = delete;
    FolderStat& operator=(const FolderStat&) = delete;
    ~FolderStat() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int operator()(std::string_view file, struct stat* info) {
        const std::size_t slash = file.rfind('/');
        const std::string_view name = file.substr(slash + 1);
        if (slash == std::string_view::npos || slash == 0 || name.size() >= sizeof name_)
            return ::stat(std::string(file).c_str(), info);
        if (folder_ != file.substr(0, slash)) {
            if (fd_ >= 0)
                ::close(fd_);
            folder_ = file.substr(0, slash);
            fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (fd_ < 0)
            return ::stat(std::string(file).c_str(), info);
        name.copy(name_, name.size());
        name_[name.size()] = '\0';
        return ::fstatat(fd_, name_, info, 0);
    }

  private:
    std::string folder_;
    int fd_ = -1;
    char name_[256]; // NAME_MAX and its NUL
};

std::string DurationCache::defaultPath() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/')
        return std::string(cache) + "/tavrel/durations";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.cache/tavrel/durations";
}

DurationCache::DurationCache(std::string path) : path_(std::move(path)) {}

DurationCache::~DurationCache() {
    if (checker_.joinable()) {
        nextCheck_.store(SIZE_MAX / 2); // checks not begun are dropped
        checker_.join();
    }
    if (text_ != nullptr)
        ::munmap(const_cast<char*>(text_), textSize_);
}

// One line per file: size, modification time in ns, inode, seconds, then the path to the end of
// the line (memo paths hold no newline: the filing rule makes the label safe).
void DurationCache::load() {
    loaded_ = true;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        // Mapped rather than read: its pages are the page cache's, neither copied nor zeroed. The
        // cache is only ever replaced whole by a rename (save), never cut short in place, so the
        // mapping stays readable to its end.
        const auto size = static_cast<std::size_t>(info.st_size);
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (mapped != MAP_FAILED) {
            text_ = static_cast<const char*>(mapped);
            textSize_ = size;
        }
    }
    ::close(fd);
    const char* const begin = text_;
    const char* const end = begin + textSize_;
    entries_.reserve(static_cast<std::size_t>(std::count(begin, end, '\n')));
    for (const char* line = begin; line < end;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', end - line));
        if (lineEnd == nullptr)
            lineEnd = end;
        Entry entry;
        const char* p = line;
        // Each number and the one space after it; a damaged line is skipped (that file is read
        // again).
        const auto field = [&](auto* value) {
            const std::from_chars_result read = std::from_chars(p, lineEnd, *value);
            if (read.ec != std::errc() || read.ptr == lineEnd || *read.ptr != ' ')
                return false;
            p = read.ptr + 1;
            return true;
        };
        if (field(&entry.size) && field(&entry.modifiedNs) && field(&entry.inode) &&
            field(&entry.seconds) && p < lineEnd) {
            entry.file = std::string_view(p, static_cast<std::size_t>(lineEnd - p));
            entries_.push_back(entry);
        }
        line = lineEnd + 1;
    }
}

void DurationCache::checkAhead() {
    if (loaded_ || checker_.joinable())
        return;
    try {
        checker_ = std::thread([this] {
            load();
            verdicts_.assign(entries_.size(), kUnchecked);
            ready_.store(true, std::memory_order_release);
            ready_.notify_one();
            FolderStat statFile;
            while (checkBatch(statFile)) {
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: seconds() checks every file itself.
    }
}

bool DurationCache::check(std::size_t at, FolderStat& statFile) {
    struct stat info {};
    const Entry& entry = entries_[at];
    const bool same =
        statFile(entry.file, &info) == 0 &&
        static_cast<std::uint64_t>(info.st_size) == entry.size &&
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec ==
            entry.modifiedNs &&
        static_cast<std::uint64_t>(info.st_ino) == entry.inode;
    std::atomic_ref(verdicts_[at]).store(same ? kUnchanged : kChanged, std::memory_order_release);
    return same;
}

bool DurationCache::checkBatch(FolderStat& statFile) {
    const std::size_t start = nextCheck_.fetch_add(kBatch);
    if (start >= verdicts_.size())
        return false;
    for (std::size_t i = start; i < std::min(start + kBatch, verdicts_.size()); ++i)
        check(i, statFile);
    return true;
}

bool DurationCache::unchanged(std::size_t at, FolderStat& statFile) {
    if (at >= verdicts_.size())
        return false; // not checked ahead: stat it with the files not in the cache
    for (;;) {
        const Verdict verdict = std::atomic_ref(verdicts_[at]).load(std::memory_order_acquire);
        if (verdict != kUnchecked)
            return verdict == kUnchanged;
        if (!checkBatch(statFile))
            break;
    }
    // Taken by the other thread but not done yet: checked again here rather than waited for
    // (either finding is the file as it is now).
    return check(at, statFile);
}

void DurationCache::awaitEntries() {
    if (checker_.joinable())
        ready_.wait(false, std::memory_order_acquire);
    else if (!loaded_)
        load();
}

void DurationCache::settle() {
    awaitEntries();
    if (checker_.joinable()) {
        nextCheck_.store(SIZE_MAX / 2); // what is left unchecked is not needed
        checker_.join();
    }
}

std::size_t DurationCache::find(std::string_view file, std::size_t* cursor) {
    std::size_t found = kNone;
    if (*cursor < entries_.size() && entries_[*cursor].file == file) {
        found = *cursor;
    } else {
        if (indexed_ < entries_.size()) {
            index_.reserve(entries_.size());
            for (; indexed_ < entries_.size(); ++indexed_)
                index_[entries_[indexed_].file] = indexed_;
        }
        const auto it = index_.find(file);
        if (it == index_.end())
            return kNone;
        found = it->second;
    }
    *cursor = found + 1;
    return found;
}

std::vector<std::optional<double>>
DurationCache::seconds(const std::vector<std::string_view>& files) {
    std::vector<std::optional<double>> found(files.size());
    lookUp(files, [&found](std::size_t i, std::optional<double> seconds) { found[i] = seconds; });
    return found;
}

void DurationCache::lookUp(const std::vector<std::string_view>& files,
                           const std::function<void(std::size_t, std::optional<double>)>& onFile) {
    awaitEntries();
    std::vector<std::optional<double>> found(files.size());
    // Each file's entry; files whose entry still matches are done (and handed on while no file
    // before them waits), the others wait for a stat.
    std::vector<std::size_t> entryOf(files.size());
    std::vector<std::size_t> pending;
    std::size_t cursor = 0;
    {
        FolderStat statFile;
        for (std::size_t i = 0; i < files.size(); ++i) {
            entryOf[i] = find(files[i], &cursor);
            if (entryOf[i] != kNone && unchanged(entryOf[i], statFile)) {
                found[i] = entries_[entryOf[i]].seconds;
                if (pending.empty())
                    onFile(i, found[i]);
            } else {
                pending.push_back(i);
            }
        }
    }
    settle();
    verdicts_.clear(); // a later look-up checks afresh

    // What the stat of each pending file found: its entry still holds, or the file was read
    // afresh (or neither: missing or unreadable).
    struct Check {
        bool hit = false;
        bool read = false;
        Entry fresh;
    };
    std::vector<Check> checks(pending.size());
    std::atomic<std::size_t> next{0};
    // The workers only read entries_.
    const auto work = [&] {
        FolderStat statFile;
        for (std::size_t start; (start = next.fetch_add(kBatch)) < pending.size();) {
            for (std::size_t p = start; p < std::min(start + kBatch, pending.size()); ++p) {
                const std::size_t i = pending[p];
                struct stat info {};
                if (statFile(files[i], &info) != 0)
                    continue;
                Entry key;
                key.size = static_cast<std::uint64_t>(info.st_size);
                key.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                                 info.st_mtim.tv_nsec;
                key.inode = static_cast<std::uint64_t>(info.st_ino);
                const Entry* cached = entryOf[i] != kNone ? &entries_[entryOf[i]] : nullptr;
                if (cached != nullptr && cached->size == key.size &&
                    cached->modifiedNs == key.modifiedNs && cached->inode == key.inode) {
                    checks[p].hit = true;
                    found[i] = cached->seconds;
                } else if ((found[i] = MemoDuration::of(std::string(files[i])))) {
                    key.seconds = *found[i];
                    checks[p].read = true;
                    checks[p].fresh = key;
                }
            }
        }
    };
    // Asking for the processors reads a file: only when there are files enough for a helper.
    const std::size_t wanted =
        pending.size() <= kFilesPerThread
            ? 1
            : std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()),
                                     kMostThreads,
                                     (pending.size() + kFilesPerThread - 1) / kFilesPerThread});
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no thread to be had: this one does the rest
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();

    for (std::size_t p = 0; p < pending.size(); ++p) {
        std::size_t& at = entryOf[pending[p]];
        if (checks[p].hit)
            continue;
        if (!checks[p].read) {
            at = kNone; // missing or unreadable
            continue;
        }
        if (at == kNone) {
            names_.emplace_back(files[pending[p]]);
            at = entries_.size();
            entries_.emplace_back();
            entries_[at].file = names_.back();
        }
        const std::string_view file = entries_[at].file;
        entries_[at] = checks[p].fresh;
        entries_[at].file = file;
        changed_ = true;
    }
    if (!pending.empty())
        for (std::size_t i = pending.front(); i < files.size(); ++i)
            onFile(i, found[i]);

    order_.clear();
    order_.reserve(files.size());
    reordered_ = false;
    for (const std::size_t at : entryOf) {
        if (at == kNone)
            continue;
        entries_[at].used = true;
        reordered_ = reordered_ || at != order_.size();
        order_.push_back(at);
    }
}

void DurationCache::save(bool everyMemoLookedUp) {
    settle();
    bool dropped = false;
    for (const Entry& entry : entries_)
        dropped = dropped || (everyMemoLookedUp && !entry.used);
    if (!changed_ && !dropped && !(everyMemoLookedUp && reordered_))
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
    const auto write = [&](const Entry& entry) {
        ok = ok && std::fprintf(out, "%llu %lld %llu %.6f %.*s\n",
                                static_cast<unsigned long long>(entry.size),
                                static_cast<long long>(entry.modifiedNs),
                                static_cast<unsigned long long>(entry.inode), entry.seconds,
                                static_cast<int>(entry.file.size()), entry.file.data()) > 0;
    };
    if (everyMemoLookedUp) {
        // The listing's order, each file once.
        std::vector<bool> written(entries_.size());
        for (const std::size_t at : order_)
            if (!written[at]) {
                written[at] = true;
                write(entries_[at]);
            }
    } else {
        for (const Entry& entry : entries_)
            write(entry);
    }
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path_.c_str()) != 0)
        std::remove(temporary.c_str());
}

} // namespace tavrel::cli
