/*
 * Trims a memo in place to frames [firstFrame, endFrame). trim and trimFrames open the file and
 * pass it to trimOpen, which checks the range, copies those frames into a hidden temporary CAF
 * beside the memo, fsyncs and closes it, hands the original to Trash::copyToTrash, renames the
 * temporary over the memo and syncs the folder. Each failure before the rename returns without
 * touching the memo, and the temporary is unlinked on the way out. The returned MemoTrim keeps the
 * Trash name and the new file's Version; undo puts the original back only while the file still
 * matches that Version.
 */
#include "MemoTrimmer.h"

#include "platform/audio/CafWriter.h"
#include "platform/files/Trash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace tavrel {

namespace {

// Copied a megabyte at a time: a cancel is seen within milliseconds.
constexpr std::size_t kCopyBytes = 1 << 20;
// Leaves room for the dot and the suffix within a file name's 255 bytes.
constexpr std::size_t kTemporaryStemBytes = 200;

// Appended to each failure that leaves the memo as it was.
const char* const kUnchanged = "; the memo was not changed";

std::string reason(int error) {
    // A full disk or quota gets plain words; error 0 means no errno was learned and reads as an
    // unknown error.
    if (error == ENOSPC || error == EDQUOT)
        return "the disk is full";
    return error != 0 ? std::strerror(error) : "an unknown error";
}

std::string secondsText(double seconds) {
    char text[32];
    // 12.5 becomes "12.500 s".
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

std::string folderOf(const std::string& path) {
    // "a/b.caf" gives "a", "/x" gives "/", and a bare "x" gives ".".
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void syncFolder(const std::string& folder) {
    // An fsync on the folder makes the rename itself durable; failures here are ignored, as the
    // trim is already in place.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The new file beside the memo, removed unless it was renamed into place. Named as an import's
// temporary file is, so the tool's clean-up of those removes one left by a killed process.
class TemporaryFile {
  public:
    ~TemporaryFile() {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    bool make(const std::string& beside, int* error) {
        // "/m/memo.caf" gives "/m/.memo.caf.XXXXXX": hidden by the leading dot, in the same folder
        // so the later rename stays on one filesystem, the stem cut to 200 bytes.
        std::string pattern =
            folderOf(beside) + "/." + nameOf(beside).substr(0, kTemporaryStemBytes) + ".XXXXXX";
        // mkostemp fills in the X's with a name that did not exist and creates the file; only the
        // name is kept, as CafWriter opens it by path.
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            *error = errno;
            return false;
        }
        ::close(fd);
        path_ = pattern;
        return true;
    }
    const std::string& path() const { return path_; }
    // Called right after the rename, since the path then names the trimmed memo itself, which the
    // destructor must not unlink.
    void keep() { path_.clear(); }

  private:
    std::string path_;
};

Outcome<MemoTrim> refused(const std::string& why) {
    return Outcome<MemoTrim>::failed(why);
}

Outcome<MemoTrim> trimOpen(const MemoFile& file, std::int64_t firstFrame, std::int64_t endFrame,
                           const std::atomic<bool>* cancel) {
    const std::string& path = file.path();
    const double rate = file.sampleRate();
    if (firstFrame >= endFrame)
        return refused("cannot trim " + path + ": the start must come before the end");
    if (firstFrame < 0 || endFrame > file.frames())
        return refused("cannot trim " + path + ": the trim points must lie between 0 and " +
                       secondsText(file.seconds()) + ", the memo's length");
    // The kept span must reach kShortestSeconds converted to frames at this file's rate.
    if (endFrame - firstFrame < std::llround(MemoTrimmer::kShortestSeconds * rate))
        return refused("cannot trim " + path + ": the start and the end must be at least " +
                       secondsText(MemoTrimmer::kShortestSeconds) + " apart");
    // Keeping every frame would change nothing, so it is refused.
    if (firstFrame == 0 && endFrame == file.frames())
        return refused("cannot trim " + path + ": the part to keep is the whole memo");

    int error = 0;
    TemporaryFile temporary;
    if (!temporary.make(path, &error))
        return refused("cannot trim " + path + ": cannot write in " + folderOf(path) + ": " +
                       reason(error) + kUnchanged);
    auto cannotWrite = [&](int why) {
        return refused("cannot trim " + path + ": cannot write " + temporary.path() + ": " +
                       reason(why) + kUnchanged);
    };
    std::unique_ptr<CafWriter> writer;
    // errno is cleared before each step so a failure that sets none reports "an unknown error"
    // through reason(0).
    errno = 0;
    if (CafWriter::create(temporary.path(), file.format(), true, &writer) != 0)
        return cannotWrite(errno);
    const ParsedAudioFile& layout = file.layout();
    errno = 0;
    // Channel layout and magic cookie are carried over only when the original has them.
    if ((!layout.channelLayout.empty() &&
         writer->setChannelLayout(layout.channelLayout.data(),
                                  static_cast<UInt32>(layout.channelLayout.size())) != 0) ||
        (!layout.cookie.empty() &&
         writer->setCookie(layout.cookie.data(), static_cast<UInt32>(layout.cookie.size())) != 0))
        return cannotWrite(errno);

    const std::uint32_t frameBytes = file.bytesPerFrame();
    // About a megabyte of whole frames per copy: 4-byte frames give 262144 frames; a frame larger
    // than a megabyte still copies one at a time.
    const std::size_t framesPerCopy = std::max<std::size_t>(1, kCopyBytes / frameBytes);
    std::vector<unsigned char> buffer(framesPerCopy * frameBytes);
    ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    for (std::int64_t at = firstFrame; at < endFrame;) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return refused("the trim of " + path + " was cancelled" + kUnchanged);
        const auto frames = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(framesPerCopy), endFrame - at));
        if (!file.readFrames(at, frames, buffer.data())) {
            const int why = errno;
            return refused("cannot trim " + path + ": cannot read it: " +
                           (why != 0 ? reason(why) : "the file ended early") + kUnchanged);
        }
        auto packets = static_cast<UInt32>(frames);
        errno = 0;
        // Packets are numbered from the trim start, so the new file begins at packet 0; writing
        // fewer packets than asked counts as a write error.
        if (writer->writePackets(at - firstFrame, &packets,
                                 static_cast<UInt32>(frames * frameBytes), buffer.data()) != 0 ||
            packets != frames)
            return cannotWrite(errno);
        at += static_cast<std::int64_t>(frames);
    }
    // Whole on the disk before it takes the memo's place.
    errno = 0;
    // The data must be on disk before the rename, or a crash could leave the memo's name on an
    // incomplete file.
    if (::fsync(writer->fd()) != 0)
        return cannotWrite(errno);
    errno = 0;
    if (writer->close() != 0)
        return cannotWrite(errno);
    writer.reset();

    // Checked after the slow copy and before anything touches the memo, so a memo deleted or
    // replaced meanwhile is left alone.
    if (!file.stillInPlace())
        return refused("cannot trim " + path + ": it was deleted or replaced meanwhile");
    std::string why;
    // The original is saved to the Trash first so undo has something to put back.
    const std::string trashed = Trash::copyToTrash(path, &why);
    if (trashed.empty())
        return refused("cannot trim " + path + ": cannot put the original in the Trash (" + why +
                       ")" + kUnchanged);
    errno = 0;
    // Both names are in one folder, so rename replaces the memo in a single step: readers see
    // either the old file or the new one.
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
        const int failed = errno;
        // The memo is unchanged, so the Trash copy is discarded rather than left as an orphan.
        Trash::discard(trashed);
        return refused("cannot trim " + path + ": cannot replace it: " + reason(failed) +
                       kUnchanged);
    }
    temporary.keep();
    syncFolder(folderOf(path));

    MemoTrim trim;
    trim.path = path;
    trim.firstFrame = firstFrame;
    trim.endFrame = endFrame;
    trim.originalFrames = file.frames();
    trim.sampleRate = rate;
    trim.trashedName = trashed;
    // The new file's Version is what undo compares against later.
    trim.written = MemoFile::Version::at(path).value_or(MemoFile::Version{});
    return trim;
}

} // namespace

Outcome<MemoTrim> MemoTrimmer::trim(const std::string& path, double startSeconds, double endSeconds,
                                    const std::atomic<bool>* cancel) {
    // NaN or infinite times are rejected before llround, which cannot represent them.
    if (!std::isfinite(startSeconds) || !std::isfinite(endSeconds) || startSeconds < 0 ||
        endSeconds < 0)
        return refused("cannot trim " + path + ": the trim points must be times from 0 on");
    if (startSeconds >= endSeconds)
        return refused("cannot trim " + path + ": the start must come before the end");
    Outcome<MemoFile> file = MemoFile::open(path);
    if (!file)
        return refused("cannot trim: " + file.error());
    const double rate = file->sampleRate();
    // Seconds become frames by rounding: 1.5 s at 48000 Hz gives frame 72000.
    return trimOpen(file.value(), std::llround(startSeconds * rate),
                    std::llround(endSeconds * rate), cancel);
}

Outcome<MemoTrim> MemoTrimmer::trimFrames(const std::string& path, std::int64_t firstFrame,
                                          std::int64_t endFrame, const std::atomic<bool>* cancel) {
    Outcome<MemoFile> file = MemoFile::open(path);
    if (!file)
        return refused("cannot trim: " + file.error());
    return trimOpen(file.value(), firstFrame, endFrame, cancel);
}

Outcome<> MemoTrimmer::undo(const MemoTrim& trim) {
    // Added to each refusal so the user can still find the original by hand.
    const std::string kept = "; the original stays in the Trash as " + trim.trashedName;
    const std::optional<MemoFile::Version> now = MemoFile::Version::at(trim.path);
    if (!now)
        return Outcome<>::failed("cannot undo the trim: " + trim.path + " is gone" + kept);
    // The whole Version must match, so any change in size, modification time, inode or device
    // since the trim blocks undo.
    if (!(*now == trim.written))
        return Outcome<>::failed("cannot undo the trim: " + trim.path +
                                 " changed since it was trimmed" + kept);
    std::string why;
    if (!Trash::putBack(trim.trashedName, trim.path, &why))
        return Outcome<>::failed("cannot undo the trim of " + trim.path + ": " + why);
    return Outcome<>::succeeded();
}

} // namespace tavrel
