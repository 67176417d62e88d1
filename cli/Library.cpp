/*
 * Opens the memo library for the command-line tool. Readers get a read-only store with no lock,
 * and a missing or empty database counts as a library not made yet. Writers first take the data
 * folder's lock, clear what an interrupted import left behind, and may wait for another program to
 * release the database. Each opened store becomes the global gDataManager until its Library is
 * destroyed. Helpers look up a memo by numeric id and labels by name, and report any failure on
 * standard error through complain.
 */
#include "Library.h"

#include "DataManage/MemoLibrary.h"
#include "DataManage/RecordLists.h"
#include "platform/files/Folders.h"
#include "platform/files/TemporaryMemos.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace tavrel::cli {

namespace {

// The store stops the process when it cannot make or open its database; the user gets one line.
void storeCannotOpen(const std::string& path, const std::string& reason) {
    // One line, then an immediate exit with status 1; the explicit flush is needed because _Exit
    // runs no atexit handlers and flushes no stdio buffers.
    std::fprintf(stderr,
                 "tavrel-cli: cannot open the memo list %s (%s); free some disk space or move "
                 "the damaged file aside, and try again\n",
                 path.c_str(), reason.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

// Flushes at once, so the message appears before any later output or exit.
void complain(const std::string& message) {
    std::fprintf(stderr, "tavrel-cli: %s\n", message.c_str());
    std::fflush(stderr);
}

// The global is cleared only when it still points at this store, so another Library's store is
// left in place.
Library::~Library() {
    // The store goes before the lock that guards it.
    if (gDataManager == store_.get())
        gDataManager = nullptr;
    store_.reset();
}

std::unique_ptr<Library> Library::open(Access access) {
    std::unique_ptr<Library> library(new Library);
    // A reader returns early with exists_ false, never null, when there is nothing to read yet.
    if (access == Access::Read) {
        // An empty file is a library not made yet, as the app takes it (it seeds it).
        std::error_code ec;
        const std::string database = Folders::join(Folders::documentsDirectory(), "datas.sqlite");
        if (std::filesystem::is_regular_file(database, ec) &&
            std::filesystem::file_size(database, ec) == 0) {
            library->exists_ = false;
            return library;
        }
        library->store_ = std::make_unique<GameUtils>(GameUtils::OpenMode::ReadOnly);
        gDataManager = library->store_.get();
        // An open error while the database file is missing is the same case as no library; an
        // error on an existing file is reported, and null is returned.
        if (!library->store_->openError().empty()) {
            if (!Folders::fileExists(library->store_->databasePath())) {
                library->exists_ = false;
                return library;
            }
            complain("cannot read the memo list " + library->store_->databasePath() + " (" +
                     library->store_->openError() + ")");
            return nullptr;
        }
        return library;
    }

    // Writers need the data folder to exist before the lock file inside it can be taken.
    const std::string folder = Folders::dataHome();
    if (!Folders::ensureDirectory(folder)) {
        complain("cannot create the data folder " + folder);
        return nullptr;
    }
    library->lock_ = std::make_unique<DataFolderLock>(folder);
    switch (library->lock_->acquire()) {
    case DataFolderLock::Result::Acquired:
        break;
    case DataFolderLock::Result::Busy: {
        // holder() above 0 is shown as a process number; otherwise the holder is not named.
        const std::string holder = library->lock_->holder() > 0
                                       ? "process " + std::to_string(library->lock_->holder())
                                       : std::string("another process");
        complain("the memo library " + folder + " is in use by " + holder +
                 " (Tavrel or another tavrel-cli); quit it and try again");
        return nullptr;
    }
    case DataFolderLock::Result::Failed:
        complain(library->lock_->error());
        return nullptr;
    }
    // What an import cut short by a kill left in Documents (the lock keeps imports apart).
    TemporaryMemos::removeLeftovers(Folders::documentsDirectory());
    // The handler is set before the store is made, so a failure while the store opens ends with
    // storeCannotOpen's single line.
    GameUtils::setStopHandler(storeCannotOpen);
    library->store_ = std::make_unique<GameUtils>();
    gDataManager = library->store_.get();
    // Another program (the sqlite3 shell, a backup tool) holding the database: wait a while,
    // saying so, rather than change nothing while seeming to work.
    if (library->store_->heldElsewhere()) {
        std::fprintf(stderr, "tavrel-cli: waiting for the memo database, which another program "
                             "is using…\n");
        // A 10 s deadline polled every 100 ms gives about 100 tries; on the deadline null is
        // returned and nothing is written.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!library->store_->finishOpening()) {
            if (std::chrono::steady_clock::now() >= until) {
                complain("the memo database " + library->store_->databasePath() +
                         " is still in use by another program; nothing was changed");
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return library;
}

std::unique_ptr<Library> Library::openWithMemo(Access access, const std::string& id,
                                               std::shared_ptr<MemoCellInfo>* memo) {
    std::unique_ptr<Library> library = open(access);
    // *memo is set only once the library has opened; a missing memo makes the whole call return
    // null, and the library it opened is dropped.
    if (library == nullptr || (*memo = library->findMemo(id)) == nullptr)
        return nullptr;
    return library;
}

std::unique_ptr<Library> Library::openWithLabel(const std::optional<std::string>& label) {
    std::unique_ptr<Library> library = open(Access::Write);
    if (library == nullptr || (label && !library->requireLabel(*label)))
        return nullptr;
    return library;
}

std::shared_ptr<MemoCellInfo> Library::findMemo(const std::string& id) {
    char* end = nullptr;
    // The id must be all digits after strtol (`*end` at the terminator) and between 1 and
    // INT32_MAX, so "7x" and "0" are refused. exists_ is checked before store_ is used, because a
    // reader with no database has no store.
    const long number = std::strtol(id.c_str(), &end, 10);
    std::shared_ptr<MemoCellInfo> found;
    if (exists_ && !id.empty() && *end == '\0' && number > 0 && number <= INT32_MAX)
        found = MemoLibrary::memoWithId(*store_, static_cast<std::int32_t>(number));
    if (found == nullptr)
        complain("no memo has the id " + id + " (see tavrel-cli list)");
    return found;
}

bool Library::requireLabel(const std::string& name) {
    if (hasLabel(name))
        return true;
    complain("no label is named \"" + name + "\"; add it with: tavrel-cli label add '" + name +
             "'");
    return false;
}

bool Library::hasLabel(const std::string& name) {
    // A label list the store cannot read counts as empty, so every name is then reported as
    // missing.
    const std::vector<std::string> names =
        MemoLibrary::labelNames(*store_).value_or(std::vector<std::string>{});
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace tavrel::cli
