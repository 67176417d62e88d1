#pragma once

#include "edit/MemoFile.h"
#include "edit/MemoPeaks.h"

#include <optional>
#include <string>

namespace tavrel {

// Memo peaks already computed, one file per memo in $XDG_CACHE_HOME/tavrel/peaks (a cache:
// losing it costs only time). An entry holds while the memo file keeps the size, modification
// time and inode it was made for; a trimmed or replaced memo gets a new entry when next loaded.
class PeaksCache {
  public:
    // $XDG_CACHE_HOME/tavrel/peaks, or ~/.cache/tavrel/peaks.
    static std::string defaultFolder();

    explicit PeaksCache(std::string folder = defaultFolder());

    // The entry file of a memo (named by a hash of its absolute path).
    std::string entryPath(const std::string& memoPath) const;

    // The peaks stored for this version of the memo file; none when there are none, they are of
    // another version, or the entry is damaged.
    std::optional<MemoPeaks> find(const std::string& memoPath,
                                  const MemoFile::Version& version) const;
    // The version of the memo file the entry was made for; none without a readable entry.
    std::optional<MemoFile::Version> versionOf(const std::string& memoPath) const;

    // Writes the entry whole under another name, then renames it into place, so a reader never
    // sees half of one. False when it cannot be written (the cache stays as it was).
    bool store(const std::string& memoPath, const MemoFile::Version& version,
               const MemoPeaks& peaks) const;
    void forget(const std::string& memoPath) const;

  private:
    struct Entry;
    std::optional<Entry> readEntry(const std::string& memoPath, bool withPeaks) const;

    std::string folder_;
};

} // namespace tavrel
