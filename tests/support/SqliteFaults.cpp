/*
 * Registers a VFS that copies the default one but has its own xOpen. xOpen lays each file out as a
 * File header followed by the real VFS's file in the same block, and attaches a method table that
 * forwards to that real file. Open, read, write, truncate, sync, file size and lock are counted
 * through failNow and can be made to fail; the remaining methods pass straight through. install()
 * has to run before a connection opens, and arm() restarts the count from zero.
 */
#include "SqliteFaults.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace tavrel::testing::sqliteFaults {
namespace {

std::atomic<bool> armed{false};
std::atomic<long> count{0};
std::atomic<long> failAt{0};
std::atomic<bool> hasFired{false};
std::atomic<bool> readOnlyFiles{false};

sqlite3_vfs* base = nullptr;
sqlite3_vfs shim;

// head must be the first member so that the sqlite3_file* SQLite passes back can be cast to a
// File*.
struct File {
    sqlite3_file head;
    sqlite3_file* real; // follows this struct in the same allocation
};

sqlite3_file* realOf(sqlite3_file* file) {
    return reinterpret_cast<File*>(file)->real;
}

// The count starts at 1, so an nth of 0 or less never matches: then calls are only counted.
bool failNow() {
    if (!armed.load())
        return false;
    if (count.fetch_add(1) + 1 != failAt.load())
        return false;
    hasFired.store(true);
    return true;
}

// When the real file has no methods, closing it does nothing and reports SQLITE_OK.
int xClose(sqlite3_file* f) {
    sqlite3_file* r = realOf(f);
    return r->pMethods != nullptr ? r->pMethods->xClose(r) : SQLITE_OK;
}
int xRead(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    if (failNow())
        return SQLITE_IOERR_READ;
    return realOf(f)->pMethods->xRead(realOf(f), data, amount, offset);
}
int xWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    if (failNow())
        return SQLITE_FULL;
    return realOf(f)->pMethods->xWrite(realOf(f), data, amount, offset);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    if (failNow())
        return SQLITE_IOERR_TRUNCATE;
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int xSync(sqlite3_file* f, int flags) {
    if (failNow())
        return SQLITE_IOERR_FSYNC;
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    if (failNow())
        return SQLITE_IOERR_FSTAT;
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int xLock(sqlite3_file* f, int lock) {
    // A failed lock reports SQLITE_BUSY, as if another connection held the lock.
    if (failNow())
        return SQLITE_BUSY;
    return realOf(f)->pMethods->xLock(realOf(f), lock);
}
// Unlock, lock checks, file controls, sector and device queries, and the shared-memory calls are
// neither counted nor failed.
int xUnlock(sqlite3_file* f, int lock) {
    return realOf(f)->pMethods->xUnlock(realOf(f), lock);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int xSectorSize(sqlite3_file* f) {
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int xDeviceCharacteristics(sqlite3_file* f) {
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int xShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return realOf(f)->pMethods->xShmMap(realOf(f), page, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) {
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}

// One table is shared by every open file. Its iVersion is rewritten on each open, and the two null
// slots are the version 3 members xFetch and xUnfetch.
sqlite3_io_methods methods{1,
                           xClose,
                           xRead,
                           xWrite,
                           xTruncate,
                           xSync,
                           xFileSize,
                           xLock,
                           xUnlock,
                           xCheckReservedLock,
                           xFileControl,
                           xSectorSize,
                           xDeviceCharacteristics,
                           xShmMap,
                           xShmLock,
                           xShmBarrier,
                           xShmUnmap,
                           nullptr,
                           nullptr};

int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* ours = reinterpret_cast<File*>(file);
    // pMethods stays null until the real file has methods. SQLite does not call xClose on a file
    // whose pMethods is null, so an open that failed here is not closed.
    ours->head.pMethods = nullptr;
    // The real file occupies the bytes just after File, the extra room that install() added to
    // szOsFile.
    ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
    if (failNow())
        return SQLITE_CANTOPEN;
    // In read-only mode a read-write open loses READWRITE and CREATE and gains READONLY, so the
    // real VFS refuses writes the way a read-only file would.
    if (readOnlyFiles.load() && (flags & SQLITE_OPEN_READWRITE) != 0) {
        flags &= ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        flags |= SQLITE_OPEN_READONLY;
    }
    const int rc = base->xOpen(base, name, ours->real, flags, outFlags);
    // The methods are attached whenever the real file got its own, even when rc is an error, so
    // that close still reaches the real file.
    if (ours->real->pMethods != nullptr) {
        // Only the methods the real file has: SQLite checks the version before using the rest.
        methods.iVersion = std::min(ours->real->pMethods->iVersion, 2);
        ours->head.pMethods = &methods;
    }
    return rc;
}

} // namespace

void install() {
    // A non-null base means the shim is already registered.
    if (base != nullptr)
        return;
    sqlite3_initialize();
    // A null name asks for the current default VFS.
    base = sqlite3_vfs_find(nullptr);
    shim = *base;
    shim.zName = "tavrel-faults";
    // SQLite allocates szOsFile bytes per file, so this leaves room for the header and the real
    // file together.
    shim.szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
    shim.pNext = nullptr;
    shim.xOpen = xOpen;
    // The second argument, 1, makes the shim the default VFS for connections opened afterwards.
    sqlite3_vfs_register(&shim, 1);
}

// The count and target are set before armed turns on, so counting starts from a clean zero.
void arm(long nth) {
    count.store(0);
    failAt.store(nth);
    hasFired.store(false);
    armed.store(true);
}

long disarm() {
    armed.store(false);
    return count.load();
}

bool fired() {
    return hasFired.load();
}

void setReadOnly(bool readOnly) {
    readOnlyFiles.store(readOnly);
}

} // namespace tavrel::testing::sqliteFaults
