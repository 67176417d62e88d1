#pragma once

// Makes the Nth write, sync or move of a file under one folder fail with a chosen errno, as a
// full disk (ENOSPC), a failing disk (EIO) or a read-only folder (EROFS) would. Linking
// FileFaults.cpp into a program puts its own write, pwrite, pwrite64, fsync, fdatasync, rename,
// renameat2 and link in front of the C library's, for the program and every library it loads
// (SQLite included); only programs that inject faults link it.

#include <string>

namespace tavrel::testing::fileFaults {

enum Ops : unsigned {
    kWrites = 1u, // write, pwrite, pwrite64 on a regular file
    kSyncs = 2u,  // fsync, fdatasync
    kMoves = 4u,  // rename, renameat2, link (either name under the folder)
};

// From now on counts the operations of `ops` on files under `folder`; the `nth` of them (from 1)
// fails with `error`: only that one, or, when `sticky`, every one from it on (a disk that stays
// full, a folder that stays read-only). nth 0 only counts.
void arm(const std::string& folder, unsigned ops, long nth, int error, bool sticky = false);
// Stops counting and failing; returns how many operations were counted since arm().
long disarm();
// How many have been counted so far, and whether the failure has happened.
long counted();
bool fired();

} // namespace tavrel::testing::fileFaults
