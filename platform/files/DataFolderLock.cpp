/*
 * Takes a non-blocking exclusive flock on the lock file in a data folder and keeps the descriptor
 * open for the object's life; the lock goes when that descriptor closes. The holder writes its
 * process id into the file, so that a process finding the lock busy can read and report it.
 */
#include "DataFolderLock.h"

#include "Folders.h"
#include "platform/log/PlatformLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavrel {

namespace {

pid_t recordedPid(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    long pid = 0;
    // Reads leading digits only, so "1234\n" gives 1234. An empty file, one whose holder has not
    // written yet, gives 0.
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        pid = pid * 10 + (text[i] - '0');
    return static_cast<pid_t>(pid);
}

} // namespace

DataFolderLock::DataFolderLock(std::string folder)
    : folder_(std::move(folder)), path_(Folders::join(folder_, kFileName)) {}

// Empties the file, clearing the recorded id, before the close releases the lock. Does nothing
// when the lock was never taken.
DataFolderLock::~DataFolderLock() {
    if (fd_ < 0)
        return;
    // The file stays: removing it would let a later process lock a different file of that name.
    [[maybe_unused]] const int ignored = ::ftruncate(fd_, 0);
    ::close(fd_);
}

DataFolderLock::Result DataFolderLock::acquire() {
    if (fd_ >= 0)
        return Result::Acquired;
    holder_ = 0;
    error_.clear();
    if (!Folders::ensureDirectory(folder_)) {
        error_ = "cannot create the folder " + folder_;
        return Result::Failed;
    }
    // O_CLOEXEC keeps a started child from inheriting the descriptor, which would otherwise hold
    // the lock after this process ends.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = "cannot open " + path_ + ": " + std::strerror(errno);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            holder_ = recordedPid(fd);
            ::close(fd);
            return Result::Busy;
        }
        error_ = "cannot lock " + path_ + ": " + std::strerror(err);
        ::close(fd);
        return Result::Failed;
    }
    // Only for a process that finds the lock busy and wants to name the holder.
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
    // Truncating first leaves only this id, with no digits of a longer earlier one behind it. A
    // failure here is only logged, since the lock is already held.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text, static_cast<size_t>(length), 0) != length)
        platformLogAt(LogLevel::Warning, "cannot record the process id in %s: %s", path_.c_str(),
                      std::strerror(errno));
    fd_ = fd;
    return Result::Acquired;
}

} // namespace tavrel
