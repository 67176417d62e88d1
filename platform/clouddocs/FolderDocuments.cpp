/*
 * Keeps memos as plain files in the Documents subfolder of a local or mounted folder. copyIn and
 * fetch both go through writeBeside: the bytes are copied into a new file under an exclusive
 * temporary name in the destination folder, synced when asked, then renamed into place without
 * replacing anything, and the temporary file is unlinked on each failure path. list reads the
 * folder directly, skipping temporary names and anything that is not a regular file. remove
 * unlinks and then syncs the folder. Errors carry the path and the system's reason.
 */
#include "FolderDocuments.h"

#include "CloudNames.h"
#include "platform/files/FileCloser.h"
#include "platform/files/Folders.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {

using cloudnames::parentOf;
using cloudnames::setError;

std::string reason(int code) {
    return std::strerror(code);
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a new file next to `finalPath` under a temporary name; -1 with errno on failure.
int createTemporaryBeside(const std::string& dir, const std::string& name, std::string* path) {
    // Up to 20 random names are tried; O_EXCL never reuses an existing file, and only a name clash
    // leads to another try, while any other failure returns at once with its errno.
    for (int attempt = 0; attempt < 20; ++attempt) {
        *path = Folders::join(dir, cloudnames::temporaryNameFor(name));
        const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Copies everything from `in` to `out`; false with errno on a failed read or write.
bool copyAll(int in, int out, const std::function<void(std::uint64_t)>& progress) {
    // Reads 64 KiB at a time; the inner loop finishes short writes, and an interrupted read or
    // write is retried rather than failing.
    char buffer[64 * 1024];
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += put;
        }
        // progress gets the running total after each block is fully written, for example 65536,
        // then 131072.
        total += static_cast<std::uint64_t>(got);
        if (progress)
            progress(total);
    }
}

// A rename is only durable once the folder holding it is synced too.
void syncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

enum class WriteResult { Done, Exists, Failed };

// Writes `in` to a temporary file in `dir`, syncs it when `durable`, and renames it to
// `dir`/`name` without replacing anything. The temporary file never outlives the call.
WriteResult writeBeside(int in, const std::string& dir, const std::string& name,
                        const std::function<void(std::uint64_t)>& progress, bool durable,
                        std::string* error) {
    const std::string target = Folders::join(dir, name);
    std::string temporary;
    const int out = createTemporaryBeside(dir, name, &temporary);
    if (out < 0) {
        setError(error, "could not create a file in " + dir + ": " + reason(errno));
        return WriteResult::Failed;
    }
    bool written = copyAll(in, out, progress);
    // errno is saved at once, because fsync, close and unlink below may overwrite it.
    int code = errno;
    if (durable && written && ::fsync(out) != 0) {
        written = false;
        code = errno;
    }
    // close is checked as well, since a write error can first show there; it counts only when
    // nothing failed before, so the first reason is the one reported.
    if (::close(out) != 0 && written) {
        written = false;
        code = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        setError(error, "could not write " + target + ": " + reason(code));
        return WriteResult::Failed;
    }
    if (!Folders::moveWithoutReplacing(temporary, target)) {
        code = errno;
        ::unlink(temporary.c_str());
        // Only a taken name (EEXIST) becomes Exists, so the caller can try another name; every
        // other rename error is a failure.
        if (code == EEXIST) {
            setError(error, target + " already exists");
            return WriteResult::Exists;
        }
        setError(error, "could not rename the copy to " + target + ": " + reason(code));
        return WriteResult::Failed;
    }
    // The folder is not synced for each file: a name lost to a power cut is copied again by
    // the next round, and a file is never under its name before its bytes are.
    return WriteResult::Done;
}

} // namespace

// documents_ is fixed at construction as the root joined with "Documents"; root_ is kept as given
// for messages.
FolderDocuments::FolderDocuments(std::string root)
    : root_(std::move(root)), documents_(Folders::join(root_, "Documents")) {}

std::string FolderDocuments::describe() const {
    return root_;
}

std::string FolderDocuments::describeToUser() const {
    return "the backup folder " + root_;
}

bool FolderDocuments::documentsExists() {
    struct stat info {};
    // A file named Documents is not the folder, so the answer is false then.
    return ::stat(documents_.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Outcome<> FolderDocuments::createDocuments() {
    std::error_code code;
    // Success is judged by a folder being there afterwards, so an existing Documents counts; the
    // error code only words a failure, and when there is none, something that is not a folder
    // blocks the path.
    std::filesystem::create_directories(documents_, code);
    if (std::filesystem::is_directory(documents_))
        return Outcome<>::succeeded();
    return Outcome<>::failed("could not create " + documents_ + ": " +
                             (code ? code.message() : std::string("a file is in the way")));
}

Outcome<std::vector<CloudDocuments::Entry>> FolderDocuments::list() {
    using Listing = Outcome<std::vector<Entry>>;
    DIR* dir = ::opendir(documents_.c_str());
    if (dir == nullptr)
        return Listing::failed("could not list " + documents_ + ": " + reason(errno));
    std::vector<Entry> entries;
    const int dirFd = ::dirfd(dir);
    // errno is cleared before each readdir so that a null at the end of the folder can be told
    // from a read error, which sets errno.
    errno = 0;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == ".." || cloudnames::isTemporaryName(name))
            continue;
        struct stat info {};
        // A file removed meanwhile, or a folder, is not a memo.
        if (::fstatat(dirFd, item->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        entries.push_back(Entry{name, static_cast<std::uint64_t>(info.st_size),
                                static_cast<std::int64_t>(info.st_mtim.tv_sec)});
        errno = 0;
    }
    const int code = errno;
    ::closedir(dir);
    if (code != 0)
        return Listing::failed("could not list " + documents_ + ": " + reason(code));
    return entries;
}

CloudDocuments::CopyOutcome FolderDocuments::copyIn(const std::string& localPath,
                                                    const std::string& name) {
    if (!cloudnames::isValidName(name))
        return {CopyResult::Failed, "\"" + name + "\" is not a file name"};
    std::string error;
    const int in = openSource(localPath, &error);
    if (in < 0)
        return {CopyResult::Failed, error};
    FileCloser closeIn(in);
    // Spares copying a memo that is there already; the rename still checks.
    if (Folders::fileExists(Folders::join(documents_, name)))
        return {CopyResult::Exists, Folders::join(documents_, name) + " already exists"};
    // Copies into the container are synced before the rename (durable is true) and report no
    // progress.
    switch (writeBeside(in, documents_, name, {}, true, &error)) {
    case WriteResult::Done:
        return {CopyResult::Copied, {}};
    case WriteResult::Exists:
        return {CopyResult::Exists, error};
    case WriteResult::Failed:
        break;
    }
    return {CopyResult::Failed, error};
}

Outcome<> FolderDocuments::fetch(const std::string& name, const std::string& localPath,
                                 const std::function<void(std::uint64_t bytes)>& progress) {
    if (!cloudnames::isValidName(name))
        return Outcome<>::failed("\"" + name + "\" is not a file name");
    const std::string source = Folders::join(documents_, name);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Outcome<>::failed("could not read " + source + ": " + reason(errno));
    FileCloser closeIn(in);
    std::string error;
    // Not synced: the source stays in the container.
    const WriteResult written =
        writeBeside(in, parentOf(localPath), baseNameOf(localPath), progress, false, &error);
    return Outcome<>::of(written == WriteResult::Done, error);
}

Outcome<> FolderDocuments::remove(const std::string& name) {
    if (!cloudnames::isValidName(name))
        return Outcome<>::failed("\"" + name + "\" is not a file name");
    const std::string path = Folders::join(documents_, name);
    // A missing file counts as removed; in both cases the folder is synced so the deletion lasts.
    // On failure errno is read for the message before anything else can change it.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
        syncDirectory(documents_);
        return Outcome<>::succeeded();
    }
    return Outcome<>::failed("could not delete " + path + ": " + reason(errno));
}

} // namespace tavrel
