// Build-time tool: runs an SQL script into a fresh SQLite file.
// Usage: tavrel_seedgen <script.sql> <output.sqlite>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <script.sql> <output.sqlite>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::stringstream script;
    // The whole script is read into memory and run as one string.
    script << in.rdbuf();

    // Build beside the target and rename, so a failed run never leaves a half-made seed.
    const std::string output = argv[2];
    const std::string partial = output + ".partial";
    std::error_code ec;
    // Clears any partial file left by an interrupted run, so SQLite creates a fresh database; the
    // error_code keeps a missing file from throwing.
    std::filesystem::remove(partial, ec);

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(partial.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: cannot create %s: %s\n", argv[0], partial.c_str(),
                     sqlite3_errmsg(db));
        // Called even on failure because sqlite3_open_v2 may still hand back a handle that must be
        // released.
        sqlite3_close(db);
        return 1;
    }
    char* error = nullptr;
    // sqlite3_exec runs the statements in order and stops at the first failure, whose message
    // SQLite allocates and the caller frees.
    const int rc = sqlite3_exec(db, script.str().c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error != nullptr ? error : "?");
        sqlite3_free(error);
        sqlite3_close(db);
        // A failed script leaves neither the partial file nor a changed output.
        std::filesystem::remove(partial, ec);
        return 1;
    }
    // Close must succeed before the rename, so the finished file is complete on disk.
    if (sqlite3_close(db) != SQLITE_OK) {
        std::fprintf(stderr, "%s: cannot close %s\n", argv[0], partial.c_str());
        return 1;
    }
    // A single rename replaces any earlier output, and the error code reports failure instead of
    // throwing.
    std::filesystem::rename(partial, output, ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], output.c_str(),
                     ec.message().c_str());
        return 1;
    }
    return 0;
}
