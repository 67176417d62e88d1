/*
 * Puts its own write, pwrite, pwrite64, fsync, fdatasync, rename, renameat2 and link ahead of the
 * C library's. Each wrapper looks up the library's function once through dlsym(RTLD_NEXT). It then
 * asks shouldFail whether this call is the chosen one: if so it returns -1 with errno set,
 * otherwise it forwards the call. arm() records the folder, the operation mask, the target count
 * and the errno in shared globals that every wrapper reads. Descriptors are mapped back to paths
 * through /proc/self/fd.
 */
#include "FileFaults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

namespace tavrel::testing::fileFaults {
namespace {

std::atomic<bool> armed{false};
std::atomic<unsigned> watchedOps{0};
std::atomic<long> count{0};
std::atomic<long> failAt{0};
std::atomic<int> failError{0};
std::atomic<bool> hasFired{false};
std::atomic<bool> isSticky{false};
char folderPrefix[PATH_MAX];
std::size_t folderLength = 0;

// The prefix must end at a path boundary. With the folder "/tmp/a", both "/tmp/a" and "/tmp/a/db"
// match but "/tmp/ab" does not; an empty prefix matches nothing.
bool underFolder(const char* path) {
    return path != nullptr && folderLength > 0 &&
           std::strncmp(path, folderPrefix, folderLength) == 0 &&
           (path[folderLength] == '/' || path[folderLength] == '\0');
}

// Regular files only: the log on stderr and pipes are never counted.
bool fdUnderFolder(int fd) {
    // Checking the type first keeps stderr, pipes and sockets out of the count before any path is
    // read.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    // readlink does not write a terminator, so it reads at most one byte less than the buffer
    // holds and the terminator is added below. A result of 0 or -1 counts as not under the folder.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    return underFolder(target);
}

// True when this operation is the one to fail; errno is then set.
bool shouldFail(unsigned op, bool watched) {
    // Operations that are not in the mask, or that are not under the folder, are not counted at
    // all.
    if (!armed.load() || (watchedOps.load() & op) == 0 || !watched)
        return false;
    // errno is saved and restored around the count, so a counted call that does not fail leaves
    // the caller's errno as it was.
    const int saved = errno;
    const long n = count.fetch_add(1) + 1;
    errno = saved;
    const long at = failAt.load();
    // With nth 3, only the third counted call fails; with sticky, the third and every later one
    // do. An nth of 0 or less never fails.
    if (at <= 0 || (isSticky.load() ? n < at : n != at))
        return false;
    hasFired.store(true);
    errno = failError.load();
    return true;
}

// RTLD_NEXT finds the next definition after this object in lookup order, which is the C library's
// own function.
template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

void arm(const std::string& folder, unsigned ops, long nth, int error, bool sticky) {
    // Counting stops while the settings change, so no call is judged against a mix of old and new
    // values.
    armed.store(false);
    std::string path = folder;
    // Trailing slashes are dropped so that "/tmp/a/" matches "/tmp/a/db"; a size of 1 keeps "/" as
    // it is.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // A folder longer than the buffer is cut to fit, and the cut prefix is what gets matched.
    folderLength = std::min(path.size(), sizeof folderPrefix - 1);
    std::memcpy(folderPrefix, path.data(), folderLength);
    folderPrefix[folderLength] = '\0';
    watchedOps.store(ops);
    count.store(0);
    failAt.store(nth);
    failError.store(error);
    hasFired.store(false);
    isSticky.store(sticky);
    armed.store(true);
}

long disarm() {
    armed.store(false);
    return count.load();
}

long counted() {
    return count.load();
}

bool fired() {
    return hasFired.load();
}

} // namespace tavrel::testing::fileFaults

using namespace tavrel::testing::fileFaults;

extern "C" {

ssize_t write(int fd, const void* buffer, size_t size) {
    // The function-local static resolves the real function once, on the first call.
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    // armed is tested before fdUnderFolder, so while disarmed a write costs no fstat or readlink.
    if (shouldFail(kWrites, armed.load() && fdUnderFolder(fd)))
        return -1;
    return next(fd, buffer, size);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (shouldFail(kWrites, armed.load() && fdUnderFolder(fd)))
        return -1;
    return next(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    if (shouldFail(kWrites, armed.load() && fdUnderFolder(fd)))
        return -1;
    return next(fd, buffer, size, offset);
}

int fsync(int fd) {
    static auto next = real<int (*)(int)>("fsync");
    if (shouldFail(kSyncs, armed.load() && fdUnderFolder(fd)))
        return -1;
    return next(fd);
}

int fdatasync(int fd) {
    static auto next = real<int (*)(int)>("fdatasync");
    if (shouldFail(kSyncs, armed.load() && fdUnderFolder(fd)))
        return -1;
    return next(fd);
}

int rename(const char* from, const char* to) {
    static auto next = real<int (*)(const char*, const char*)>("rename");
    // A move is counted when either its source or its target name lies under the folder.
    if (shouldFail(kMoves, underFolder(from) || underFolder(to)))
        return -1;
    return next(from, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (shouldFail(kMoves, underFolder(from) || underFolder(to)))
        return -1;
    return next(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
    static auto next = real<int (*)(const char*, const char*)>("link");
    if (shouldFail(kMoves, underFolder(from) || underFolder(to)))
        return -1;
    return next(from, to);
}

} // extern "C"
