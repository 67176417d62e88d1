/*
 * Keeps computed memo peaks on disk, one entry file per memo, named by a hash of the memo's
 * absolute path. An entry is a fixed header, then the absolute path's bytes, then the raw block
 * array, then the raw silence-stretch array. store writes all of it to a temporary file and
 * renames it over the entry. readEntry checks the header against the file's real length and the
 * stored path before trusting any count. versionOf reads only the header; find compares versions
 * first and then again after the full read.
 */
#include "PeaksCache.h"

#include "platform/files/Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tavrel {

namespace {

// Bumped whenever the layout or the meaning of the values changes: older entries are then
// simply recomputed.
constexpr char kMagic[8] = {'T', 'V', 'P', 'E', 'A', 'K', 'S', '1'};

// Blocks and stretches are written and read as raw bytes, so these sizes pin the on-disk record
// layout: changing either struct stops the build instead of misreading existing entries.
static_assert(sizeof(MemoPeaks::Block) == 4);
static_assert(sizeof(SilenceMap::Stretch) == 16);

// On error the path is used as given, so a name is still produced. lexically_normal drops "." and
// ".." segments without touching the disk, so symlinks are not resolved and two links to one memo
// get two entries.
std::string absolute(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

// FNV-1a: a stable name for a path, whatever characters it holds.
std::string hashName(const std::string& text) {
    // Changing either constant renames every entry, so existing ones are simply never found again.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // 16 hex digits, ".peaks" and the terminating NUL take 23 bytes, which fits in 32.
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.peaks", static_cast<unsigned long long>(hash));
    return name;
}

// read may return fewer bytes than asked, so this loops, and it retries on EINTR. End of file or
// an error before `size` bytes returns false, so a truncated entry reads as absent.
bool readAll(int fd, void* out, std::size_t size) {
    auto* bytes = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

struct PeaksCache::Entry {
    // The entry's fixed header, in the host's byte order (a cache never leaves its machine).
    struct Header {
        char magic[8];
        std::uint64_t size;
        std::int64_t modifiedNs;
        std::uint64_t inode;
        std::uint64_t device;
        double sampleRate;
        std::int64_t frames;
        std::uint64_t blockCount;
        std::uint64_t silenceCount;
        std::uint32_t channels;
        std::uint32_t framesPerBlock;
        std::uint32_t pathBytes;
        float thresholdDb;
    };
    Header header{};
    MemoPeaks peaks;
};

std::string PeaksCache::defaultFolder() {
    return Folders::join(Folders::join(Folders::xdgCacheHome(), "tavrel"), "peaks");
}

PeaksCache::PeaksCache(std::string folder) : folder_(std::move(folder)) {}

std::string PeaksCache::entryPath(const std::string& memoPath) const {
    return Folders::join(folder_, hashName(absolute(memoPath)));
}

std::optional<PeaksCache::Entry> PeaksCache::readEntry(const std::string& memoPath,
                                                       bool withPeaks) const {
    // A missing entry file is the ordinary "nothing cached" case.
    const int fd = ::open(entryPath(memoPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Closes the descriptor on every return below, including the early rejections.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    Entry entry;
    Entry::Header& h = entry.header;
    struct stat info {};
    const std::string path = absolute(memoPath);
    // The header must match the file exactly before any count is trusted. For example, frames 1000
    // with framesPerBlock 256 requires blockCount 4 (rounded up). The file length must then equal
    // the header, plus pathBytes, plus 4 blocks of 4 bytes, plus silenceCount × 16. A truncated or
    // padded file is rejected before anything is allocated from its counts.
    if (::fstat(fd, &info) != 0 || !readAll(fd, &h, sizeof h) ||
        std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.pathBytes != path.size() ||
        !(h.sampleRate > 0) || h.framesPerBlock == 0 || h.frames < 0 ||
        h.blockCount !=
            static_cast<std::uint64_t>((h.frames + h.framesPerBlock - 1) / h.framesPerBlock) ||
        static_cast<std::uint64_t>(info.st_size) !=
            sizeof h + h.pathBytes + h.blockCount * sizeof(MemoPeaks::Block) +
                h.silenceCount * sizeof(SilenceMap::Stretch))
        return std::nullopt;
    // The length was already checked against pathBytes, so the buffer matches what the header
    // promised.
    std::string stored(h.pathBytes, '\0');
    // Two paths of one hash: the entry is the other memo's.
    if (!readAll(fd, stored.data(), stored.size()) || stored != path)
        return std::nullopt;
    // versionOf needs only the header, so the arrays are never read or allocated for it.
    if (!withPeaks)
        return entry;
    MemoPeaks& peaks = entry.peaks;
    // These sizes are bounded by the file length, which was checked above.
    peaks.blocks_.resize(h.blockCount);
    peaks.silences_.resize(h.silenceCount);
    if (!readAll(fd, peaks.blocks_.data(), h.blockCount * sizeof(MemoPeaks::Block)) ||
        !readAll(fd, peaks.silences_.data(), h.silenceCount * sizeof(SilenceMap::Stretch)))
        return std::nullopt;
    peaks.sampleRate_ = h.sampleRate;
    peaks.channels_ = h.channels;
    peaks.frames_ = h.frames;
    peaks.framesPerBlock_ = h.framesPerBlock;
    peaks.silenceThresholdDb_ = h.thresholdDb;
    peaks.fromCache_ = true;
    return entry;
}

std::optional<MemoPeaks> PeaksCache::find(const std::string& memoPath,
                                          const MemoFile::Version& version) const {
    // This is a cheap header-only read, so a stale entry costs no array reads.
    std::optional<MemoFile::Version> stored = versionOf(memoPath);
    if (!stored || !(*stored == version))
        return std::nullopt;
    std::optional<Entry> entry = readEntry(memoPath, true);
    if (!entry)
        return std::nullopt;
    const Entry::Header& h = entry->header;
    // Two separate opens are involved, so the entry may have been replaced in between; the full
    // read's own header has to match as well.
    if (!(MemoFile::Version{h.size, h.modifiedNs, h.inode, h.device} == version))
        return std::nullopt; // renewed between the two reads
    return std::move(entry->peaks);
}

std::optional<MemoFile::Version> PeaksCache::versionOf(const std::string& memoPath) const {
    std::optional<Entry> entry = readEntry(memoPath, false);
    if (!entry)
        return std::nullopt;
    const Entry::Header& h = entry->header;
    return MemoFile::Version{h.size, h.modifiedNs, h.inode, h.device};
}

bool PeaksCache::store(const std::string& memoPath, const MemoFile::Version& version,
                       const MemoPeaks& peaks) const {
    if (!Folders::ensureDirectory(folder_))
        return false;
    const std::string path = absolute(memoPath);
    // Zero-initialised, so no stray bytes reach the file.
    Entry::Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.size = version.size;
    h.modifiedNs = version.modifiedNs;
    h.inode = version.inode;
    h.device = version.device;
    h.sampleRate = peaks.sampleRate_;
    h.frames = peaks.frames_;
    h.blockCount = peaks.blocks_.size();
    h.silenceCount = peaks.silences_.size();
    h.channels = peaks.channels_;
    h.framesPerBlock = peaks.framesPerBlock_;
    h.pathBytes = static_cast<std::uint32_t>(path.size());
    h.thresholdDb = peaks.silenceThresholdDb_;
    const std::string target = entryPath(memoPath);
    // The temporary file sits beside the target in the same folder, so the rename stays on one
    // filesystem and replaces the old entry in a single step.
    std::string pattern = target + ".XXXXXX";
    // mkostemp fills in the XXXXXX and creates the file exclusively, so concurrent writers never
    // share a temporary file.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success the stream owns fd, and fclose below closes it.
    std::FILE* out = ::fdopen(fd, "w");
    if (out == nullptr) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return false;
    }
    // An empty vector's data() may be null, which fwrite must not get even for nothing.
    auto put = [out](const void* data, std::size_t size, std::size_t count) {
        return count == 0 || std::fwrite(data, size, count, out) == count;
    };
    // The write order must match readEntry's read order: header, path, blocks, silences.
    bool ok = put(&h, sizeof h, 1) && put(path.data(), 1, path.size()) &&
              put(peaks.blocks_.data(), sizeof(MemoPeaks::Block), peaks.blocks_.size()) &&
              put(peaks.silences_.data(), sizeof(SilenceMap::Stretch), peaks.silences_.size());
    // fclose runs even after a failed write, so the stream is always closed. It also flushes
    // buffered data, so a late write failure shows up here.
    ok = std::fclose(out) == 0 && ok;
    // Every failure removes the temporary file and leaves any previous entry in place.
    if (!ok || std::rename(pattern.c_str(), target.c_str()) != 0) {
        ::unlink(pattern.c_str());
        return false;
    }
    return true;
}

// The unlink result is ignored: forgetting a memo that has no entry is not an error.
void PeaksCache::forget(const std::string& memoPath) const {
    ::unlink(entryPath(memoPath).c_str());
}

} // namespace tavrel
