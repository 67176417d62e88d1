/*
 * Moves or copies files into the XDG trash under $XDG_DATA_HOME/Trash, with each file in files/
 * and a .trashinfo note in info/; it can also put a trashed file back or discard it. putInTrash
 * reserves a free name by creating the note exclusively, then places the file with a rename or a
 * hard link. It falls back to a synced copy when these cannot cross file systems. The returned
 * name is the key later passed to putBack, filePath and discard. A source is removed only after
 * its copy has been fsynced.
 */
#include "Trash.h"

#include "Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace tavrel {

namespace {

// An EEXIST counts only when the existing entry is a directory. mkdir makes one level, so the
// parent must already exist.
bool makeDirectory(const std::string& path) {
    // The trash holds what the user threw away: only they may look into it.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return fs::is_directory(path);
    return false;
}

std::string candidateName(const std::string& name, int attempt) {
    // Attempt 1 keeps the name; later attempts go before the last extension. At attempt 2,
    // "take.caf" becomes "take.2.caf" and "a.tar.gz" becomes "a.tar.2.gz", while "README" and
    // ".hidden" just get ".2" at the end.
    if (attempt == 1)
        return name;
    const std::string::size_type dot = name.rfind('.');
    // Appended, not "." + ...: GCC 12 at -O3 warns falsely (-Wrestrict) about that form.
    std::string suffix(1, '.');
    suffix += std::to_string(attempt);
    if (dot == std::string::npos || dot == 0)
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

bool writeAll(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is taken as failure, so the loop cannot spin forever.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void setError(std::string* error, const std::string& text) {
    if (error != nullptr)
        *error = text;
}

std::string folderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Copies `source` into the new file `target` (which must not exist), with its mode and times,
// and syncs it: the copy is whole on the disk before anyone removes the source. No partial copy
// is left behind on failure.
bool copySynced(const std::string& source, const std::string& target, std::string* error) {
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        setError(error, "cannot read " + source + ": " + std::strerror(errno));
        return false;
    }
    struct stat st {};
    ::fstat(from, &st);
    // O_EXCL never overwrites an existing target, which is why the unlink on failure below removes
    // only this copy. Mode 0600 hides the content until the source's mode is applied.
    const int to = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (to < 0) {
        setError(error, "cannot write " + target + ": " + std::strerror(errno));
        ::close(from);
        return false;
    }
    // Reads in 1 MiB blocks, retrying any read cut short by a signal.
    std::vector<char> buffer(1 << 20);
    std::string why;
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = "cannot read " + source + ": " + std::strerror(errno);
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            why = "cannot write " + target + ": " + std::strerror(errno);
            break;
        }
    }
    // The mode and times are set after the data, so the last write does not change the
    // modification time.
    if (why.empty()) {
        ::fchmod(to, st.st_mode & 07777);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(to, times);
        if (::fsync(to) != 0)
            why = "cannot write " + target + ": " + std::strerror(errno);
    }
    // A failing close can report a delayed write error, so it counts too unless an earlier error
    // is already kept.
    if (::close(to) != 0 && why.empty())
        why = "cannot write " + target + ": " + std::strerror(errno);
    ::close(from);
    if (!why.empty()) {
        ::unlink(target.c_str());
        setError(error, why);
        return false;
    }
    return true;
}

// How a file reaches its reserved place in Trash/files; false with `error` set.
using Placing = bool (*)(const fs::path& source, const std::string& target, std::string* error);

bool moveInto(const fs::path& source, const std::string& target, std::string* error) {
    // rename fails with EXDEV across file systems; only then is a copy made, and the source is
    // removed once that copy is on disk.
    if (::rename(source.c_str(), target.c_str()) == 0)
        return true;
    if (errno != EXDEV) {
        setError(error,
                 "cannot move " + source.string() + " to " + target + ": " + std::strerror(errno));
        return false;
    }
    if (!copySynced(source.string(), target, error))
        return false;
    // If the source cannot be removed, the copy is removed too, so the file is not left in both
    // places.
    if (::unlink(source.c_str()) != 0) {
        setError(error, "cannot remove " + source.string() + ": " + std::strerror(errno));
        ::unlink(target.c_str());
        return false;
    }
    return true;
}

bool keepInto(const fs::path& source, const std::string& target, std::string* error) {
    // A hard link leaves the original where it is and takes no extra space.
    if (::link(source.c_str(), target.c_str()) == 0)
        return true;
    // Another file system, or one without hard links: a copy does the same.
    if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP) {
        setError(error,
                 "cannot keep " + source.string() + " in " + target + ": " + std::strerror(errno));
        return false;
    }
    return copySynced(source.string(), target, error);
}

std::string infoPathOf(const std::string& name) {
    return Folders::join(Folders::join(Trash::directory(), "info"), name + ".trashinfo");
}

// Reserves a free name in the trash with its note, then places the file there.
std::string putInTrash(const std::string& path, Placing place, std::string* error) {
    std::error_code ec;
    // The note needs an absolute path. lstat checks the entry itself, so a symbolic link, even a
    // broken one, can be trashed.
    const fs::path source = fs::absolute(path, ec);
    struct stat st {};
    if (ec || ::lstat(source.c_str(), &st) != 0) {
        setError(error, "no file at " + path);
        return {};
    }
    const std::string trash = Trash::directory();
    const std::string files = Folders::join(trash, "files");
    const std::string info = Folders::join(trash, "info");
    // Only the data home gets its parents created; the trash folders are made one at a time with
    // mode 0700.
    if (!Folders::ensureDirectory(Folders::xdgDataHome()) || !makeDirectory(trash) ||
        !makeDirectory(files) || !makeDirectory(info)) {
        setError(error, "cannot create the trash folders in " + trash);
        return {};
    }
    // The note and its time are made once, then written under whichever name gets reserved.
    const std::string note =
        Trash::infoText(source.string(), static_cast<long long>(std::time(nullptr)));
    const std::string name = source.filename().string();
    // Up to 9999 names are tried (name, name.2 and so on) before giving up.
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const std::string candidate = candidateName(name, attempt);
        const std::string infoPath = Folders::join(info, candidate + ".trashinfo");
        // The note is made first and exclusively: it reserves the name against other programs
        // trashing a file of the same name at the same moment.
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            setError(error, "cannot write " + infoPath + ": " + std::strerror(errno));
            return {};
        }
        const bool written = writeAll(fd, note);
        ::close(fd);
        const std::string target = Folders::join(files, candidate);
        struct stat existing {};
        // A file already in files/ without a note also makes the name taken, so the note just
        // written is removed and the next name is tried.
        if (!written || ::lstat(target.c_str(), &existing) == 0) {
            ::unlink(infoPath.c_str());
            if (!written) {
                setError(error, "cannot write " + infoPath);
                return {};
            }
            continue;
        }
        // On success, files/ is synced so the new entry reaches the disk. On failure, the note is
        // removed so that no note points at nothing.
        if (place(source, target, error)) {
            syncFolder(files);
            return candidate;
        }
        ::unlink(infoPath.c_str());
        return {};
    }
    setError(error, "no free name in the trash for " + name);
    return {};
}

} // namespace

std::string Trash::directory() {
    return Folders::join(Folders::xdgDataHome(), "Trash");
}

std::string Trash::infoText(const std::string& absolutePath, long long deletionTime) {
    std::string encoded;
    // Everything but letters, digits and "/-_.~" is escaped byte by byte, so "/home/a b" becomes
    // "/home/a%20b".
    for (const unsigned char c : absolutePath) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::strchr("/-_.~", c) != nullptr) {
            encoded += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            encoded += escaped;
        }
    }
    const std::time_t when = static_cast<std::time_t>(deletionTime);
    std::tm local{};
    // The date is local time with no zone, written as "YYYY-MM-DDThh:mm:ss".
    localtime_r(&when, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + encoded + "\nDeletionDate=" + date + "\n";
}

std::string Trash::moveToTrash(const std::string& path, std::string* error) {
    return putInTrash(path, moveInto, error);
}

std::string Trash::copyToTrash(const std::string& path, std::string* error) {
    return putInTrash(path, keepInto, error);
}

std::string Trash::filePath(const std::string& name) {
    return Folders::join(Folders::join(directory(), "files"), name);
}

bool Trash::putBack(const std::string& name, const std::string& destination, std::string* error) {
    const std::string trashed = filePath(name);
    struct stat st {};
    if (name.empty() || ::lstat(trashed.c_str(), &st) != 0) {
        setError(error, name + " is no longer in the trash");
        return false;
    }
    // rename replaces any file already at the destination.
    if (::rename(trashed.c_str(), destination.c_str()) == 0) {
        // Two names of one file (nothing replaced it yet): the rename did nothing.
        struct stat left {};
        // The destination may be a hard link of the trashed file, as copyToTrash can leave. Then
        // rename succeeds without removing the trashed name, so that name is unlinked here, but
        // only if it is still the same inode.
        if (::lstat(trashed.c_str(), &left) == 0 && left.st_ino == st.st_ino &&
            left.st_dev == st.st_dev)
            ::unlink(trashed.c_str());
    } else {
        if (errno != EXDEV) {
            setError(error,
                     "cannot move " + trashed + " to " + destination + ": " + std::strerror(errno));
            return false;
        }
        // A copy beside the destination first, then one rename: the destination is never
        // without a whole file.
        const std::string folder = folderOf(destination);
        // Appended, not "." + ...: GCC 12 at -O3 warns falsely (-Wrestrict) about that form.
        std::string hidden(1, '.');
        hidden += fs::path(destination).filename().string();
        hidden += ".XXXXXX";
        const std::string pattern = Folders::join(folder, hidden);
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        // mkostemp reserves a unique hidden name beside the destination. The file is removed at
        // once, because copySynced needs the target not to exist.
        const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
        if (fd < 0) {
            setError(error, "cannot write in " + folder + ": " + std::strerror(errno));
            return false;
        }
        ::close(fd);
        const std::string temporary = buffer.data();
        ::unlink(temporary.c_str());
        if (!copySynced(trashed, temporary, error))
            return false;
        // A single rename replaces the destination, so it holds either the old file or the whole
        // copy.
        if (::rename(temporary.c_str(), destination.c_str()) != 0) {
            setError(error, "cannot move " + temporary + " to " + destination + ": " +
                                std::strerror(errno));
            ::unlink(temporary.c_str());
            return false;
        }
        ::unlink(trashed.c_str());
    }
    ::unlink(infoPathOf(name).c_str());
    // Syncs the destination's folder so the restored entry is on disk.
    syncFolder(folderOf(destination));
    return true;
}

void Trash::discard(const std::string& name) {
    // An empty name names no trashed file: it would point at the files folder itself and at a note
    // called ".trashinfo".
    if (name.empty())
        return;
    ::unlink(filePath(name).c_str());
    ::unlink(infoPathOf(name).c_str());
}

} // namespace tavrel
