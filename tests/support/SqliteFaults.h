#pragma once

// A SQLite VFS over the default one, made the default while installed, so every connection
// opened afterwards goes through it. It counts the operations on database and journal files
// (open, read, write, truncate, sync, size, lock) and makes the Nth fail as the disk would:
// a write with SQLITE_FULL, the others with their I/O error, a lock with SQLITE_BUSY. It can
// also open every file read-only, as on a read-only database file.

namespace tavrel::testing::sqliteFaults {

// Installs the shim as the default VFS (once; later calls do nothing).
void install();
// Counts from zero from now on; the `nth` operation (from 1) fails. nth 0 only counts.
void arm(long nth);
long disarm(); // returns how many were counted
bool fired();
// Files opened from now on are opened read-only.
void setReadOnly(bool readOnly);

} // namespace tavrel::testing::sqliteFaults
