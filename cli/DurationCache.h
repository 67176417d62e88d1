#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tavrel::cli {

// Durations of memo files already read, so that listing thousands of memos reads no audio
// file it has seen unchanged: an entry holds while the file's size, modification time and inode
// stay the same. Kept in $XDG_CACHE_HOME/tavrel/durations (a cache: losing it costs only time),
// in the order of the last whole listing, which the next one mostly repeats.
//
// Checking a file is a stat, most of a listing's time: the checks run on other threads, those
// of the cached files even while the listing is read from the store (checkAhead).
class DurationCache {
  public:
    // $XDG_CACHE_HOME/tavrel/durations, or ~/.cache/tavrel/durations.
    static std::string defaultPath();

    // Reads nothing yet.
    explicit DurationCache(std::string path = defaultPath());
    ~DurationCache();
    DurationCache(const DurationCache&) = delete;
    DurationCache& operator=(const DurationCache&) = delete;

    // Reads the cache and checks every file it holds on another thread, for a look-up of all
    // the memos to come. A listing of some memos only (one label) does without: it would check
    // files it does not show.
    void checkAhead();

    // The durations of `files` in seconds, in their order; none for a file that is missing or
    // unreadable. A file is read when the cache has no entry for it that still matches it.
    std::vector<std::optional<double>> seconds(const std::vector<std::string_view>& files);

    // The same, each handed to `onFile` (its position in `files`, its duration) once, in
    // order, as soon as it and those before it are known: while checkAhead's thread still checks
    // the files further on, so a listing is written as it goes.
    void lookUp(const std::vector<std::string_view>& files,
                const std::function<void(std::size_t, std::optional<double>)>& onFile);

    // Writes the cache when it changed: after a look-up of every memo, only the entries looked up
    // (deleted memos drop out), in the order looked up; after a part of them, every entry. A
    // cache that cannot be written is left as it was.
    void save(bool everyMemoLookedUp);

  private:
    class FolderStat;
    struct Entry {
        std::string_view file; // in text_ or names_
        std::uint64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::uint64_t inode = 0;
        double seconds = 0;
        bool used = false;
    };
    static constexpr std::size_t kNone = SIZE_MAX;
    enum Verdict : std::uint8_t { kUnchecked, kUnchanged, kChanged };

    // Reads the cache file into entries_.
    void load();
    // Whether entry `at` still matches its file, by a stat; the verdict is kept (any thread,
    // each with its own FolderStat).
    bool check(std::size_t at, FolderStat& statFile);
    // Checks the next few entries_ no thread has taken; false when none is left.
    bool checkBatch(FolderStat& statFile);
    // Whether entry `at` still matches its file, checking entries itself while checkAhead's
    // thread has not come to it.
    bool unchanged(std::size_t at, FolderStat& statFile);
    // After it, the cache is read, though checkAhead's thread may still be checking.
    void awaitEntries();
    // After it, the cache is read and checkAhead's thread has stopped.
    void settle();
    // The entry of `file`, expected at *cursor (the next after the last one found), else found
    // through the index; kNone when there is none. The cursor moves past what was found.
    std::size_t find(std::string_view file, std::size_t* cursor);

    std::string path_;
    bool loaded_ = false;
    const char* text_ = nullptr; // the file, mapped; entries' names point into it
    std::size_t textSize_ = 0;
    std::deque<std::string> names_; // names of the entries read afresh
    std::vector<Entry> entries_;    // as in the file, then those read afresh
    // Names to entries, made at the first look-up that is not where the order expects it.
    std::unordered_map<std::string_view, std::size_t> index_;
    std::size_t indexed_ = 0;        // entries_ the index holds
    std::vector<std::size_t> order_; // the entries of the last look-up, in its order
    bool changed_ = false;           // an entry was added or replaced
    bool reordered_ = false;         // the last look-up went in another order than the file's

    // checkAhead's thread; once `ready_`, entries_ and verdicts_ are there to share.
    std::thread checker_;
    std::atomic<bool> ready_{false};
    // One per entry, written (atomically) by the thread that checked it.
    std::vector<Verdict> verdicts_;
    std::atomic<std::size_t> nextCheck_{0}; // the next entry to check
};

} // namespace tavrel::cli
