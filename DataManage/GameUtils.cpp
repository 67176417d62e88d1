#include "GameUtils.h"

#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace tavrel {

GameUtils* gDataManager = nullptr;

namespace {

constexpr const char* kDatabaseName = "datas.sqlite";
constexpr int kBusyTimeoutMs = 2000;
// A lock this short at start-up (another program's quick read or write) is simply waited out.
constexpr int kOpenBusyTimeoutMs = 250;

// The tables carry no key or constraint; ids come from nextId. Databases of earlier runs hold
// exactly these tables, so the statements stay as they are and simply fail once the tables exist.
// Kept on one line each so the exact statements can be found.
// clang-format off
constexpr const char* kCreateMemoList = "create table memoList(id int,date varchar(255), time varchar(255), memoLabel varchar(255), length varchar(255), file varchar(255))";
constexpr const char* kCreateLabelInfo = "create table labelInfo(id int,checked int, label varchar(255))";
// clang-format on

std::atomic<GameUtils::StopHandler> stopHandler{nullptr};

// No memo store can exist without its database, so these failures stop the process.
[[noreturn]] void internalInconsistency(const char* method, int line,
                                        const std::string& description, const std::string& path,
                                        const std::string& reason) {
    platformLogAt(LogLevel::Error,
                  "*** Internal consistency failure in %s, DataManage/GameUtils.cpp:%d\n"
                  "*** %s",
                  method, line, description.c_str());
    // The handler may end the process its own way (after telling the user), or throw.
    if (GameUtils::StopHandler handler = stopHandler.load())
        handler(path, reason);
    std::abort();
}

std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// A database file of no bytes holds nothing: it is what a copy cut short by a crash leaves, and
// is seeded like a missing one. Not when a journal or log beside it may still hold its pages.
bool isEmptyDatabase(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0 && !ec &&
           !fs::exists(path + "-journal", ec) && !fs::exists(path + "-wal", ec);
}

// Copies the seed under a temporary name beside `path` and renames it into place only once it
// is complete and on disk, so a full disk or a crash never leaves a cut-short database. An
// existing file is replaced only when `replace` is set. Returns the reason on failure, with
// nothing left behind.
std::string copySeed(const std::string& seed, const std::string& path, bool replace) {
    const int in = ::open(seed.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errorText(errno);
    // Owner read and write: an installed seed may be read-only, its copy must take inserts.
    std::string temporary = path + ".seed-XXXXXX";
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return errorText(error);
    }
    int error = 0;
    char buffer[64 * 1024];
    while (error == 0) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        for (ssize_t done = 0; done < got && error == 0;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put >= 0)
                done += put;
            else if (errno != EINTR)
                error = errno;
        }
    }
    ::close(in);
    if (error == 0 && ::fsync(out) != 0)
        error = errno;
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error == 0) {
        const bool moved = replace ? ::rename(temporary.c_str(), path.c_str()) == 0
                                   : Folders::moveWithoutReplacing(temporary, path);
        if (!moved)
            error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return errorText(error);
    }
    // The new name itself must survive a crash too.
    const int folder =
        ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

} // namespace

GameUtils::GameUtils() {
    readEnvironment();
    openDB();
}

GameUtils::GameUtils(OpenMode mode) : readOnly_(mode == OpenMode::ReadOnly) {
    readEnvironment();
    openDB();
}

std::string GameUtils::openError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return openError_;
}

std::string GameUtils::databasePath() const {
    return Folders::join(applicationDocumentsDirectory(), kDatabaseName);
}

void GameUtils::openReadOnly(const std::string& path) {
    openError_.clear();
    int rc = sqlite3_open_v2(path.c_str(), &database_all,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(database_all, kBusyTimeoutMs);
        // A reader (a listing of thousands of memos) reads the file's pages where they are
        // mapped, rather than copied one by one into SQLite's own cache.
        run("PRAGMA mmap_size = 1073741824");
        rc = run("PRAGMA schema_version");
    }
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        openError_ = database_all != nullptr ? sqlite3_errmsg(database_all) : sqlite3_errstr(rc);
        sqlite3_close(database_all);
        database_all = nullptr;
    }
}

GameUtils::~GameUtils() {
    // The app never destroys its manager; this only tidies up after tests and tools.
    std::lock_guard<std::mutex> lock(mutex_);
    if (database_all != nullptr) {
        sqlite3_close(database_all);
        database_all = nullptr;
    }
}

int GameUtils::run(const char* sql, const std::vector<Param>& params, const RowHandler& onRow) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(database_all, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK || statement == nullptr) {
        noteFailure(rc);
        sqlite3_finalize(statement);
        return rc == SQLITE_OK ? SQLITE_ERROR : rc;
    }
    int position = 1;
    for (const Param& param : params) {
        if (const auto* number = std::get_if<std::int64_t>(&param)) {
            sqlite3_bind_int64(statement, position, *number);
        } else {
            const std::string_view text = std::get<std::string_view>(param);
            sqlite3_bind_text64(statement, position, text.data(), text.size(), SQLITE_TRANSIENT,
                                SQLITE_UTF8);
        }
        ++position;
    }
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (onRow)
            onRow(statement);
    }
    if (rc != SQLITE_DONE)
        noteFailure(rc);
    sqlite3_finalize(statement);
    return rc;
}

void GameUtils::noteFailure(int rc) {
    if (!lastError_.empty())
        return;
    lastError_ = database_all != nullptr && sqlite3_errcode(database_all) != SQLITE_OK
                     ? sqlite3_errmsg(database_all)
                     : sqlite3_errstr(rc);
}

std::unique_lock<std::mutex> GameUtils::beginOperation() {
    std::unique_lock<std::mutex> lock(mutex_);
    lastError_.clear();
    if (database_all == nullptr)
        lastError_ = "the memo database is not open";
    return lock;
}

std::string GameUtils::lastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

void GameUtils::setStopHandler(StopHandler handler) {
    stopHandler.store(handler);
}

void GameUtils::openDB() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (database_all != nullptr)
        return;

    const std::string documents = applicationDocumentsDirectory();
    const std::string path = Folders::join(documents, kDatabaseName);
    if (readOnly_) {
        openReadOnly(path);
        return;
    }
    platformLog("===========writableDB%s=========", path.c_str());

    // The platform we stand in for always has a documents folder; a fresh Linux home may not.
    ensureDirs(documents);

    std::error_code ec;
    const bool missing = !fs::exists(fs::symlink_status(path, ec));
    if (missing || isEmptyDatabase(path)) {
        const std::string seed = Folders::join(Folders::resourcesDirectory(), kDatabaseName);
        platformLog("documentsDirectory = %s", documents.c_str());
        platformLog("writableDBPath = %s", path.c_str());
        platformLog("defaultDBPath = %s", seed.c_str());
        const std::string failure = copySeed(seed, path, !missing);
        if (!failure.empty()) {
            platformLogAt(tavrel::LogLevel::Warning, "Could not copy the seed database to %s: %s",
                          path.c_str(), failure.c_str());
            internalInconsistency("-[GameUtils openDB]", __LINE__,
                                  "Failed to create writable database_list file with message '" +
                                      failure + "'.",
                                  path, failure);
        }
    }

    // Every operation already holds our lock, so SQLite's own per-call locking is not needed.
    int rc =
        sqlite3_open_v2(path.c_str(), &database_all,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        // SQLite opens any file lazily; a file that is not a database, or one cut short before
        // its tables, only shows on the first read, after which every insert would fail. Read
        // the header and tables now so the user's file is reported and left alone instead of
        // silently losing new memos. Waited for only a moment: a database another program
        // holds longer is known at once, and the caller decides how to wait (finishOpening).
        sqlite3_busy_timeout(database_all, kOpenBusyTimeoutMs);
        rc = run("PRAGMA schema_version");
        sqlite3_busy_timeout(database_all, 0);
        heldElsewhere_ = (rc & 0xff) == SQLITE_BUSY;
        if ((rc & 0xff) != SQLITE_NOTADB && (rc & 0xff) != SQLITE_CORRUPT)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        const std::string message =
            database_all != nullptr ? sqlite3_errmsg(database_all) : sqlite3_errstr(rc);
        sqlite3_close(database_all);
        database_all = nullptr;
        internalInconsistency("-[GameUtils openDB]", __LINE__,
                              "Failed to open database_list with message '" + message + "'.", path,
                              message);
    }

    if (!heldElsewhere_)
        openTables();
}

void GameUtils::openTables() {
    run(kCreateMemoList);
    run(kCreateLabelInfo);
    // Another process (a backup tool, the sqlite3 shell) may hold the file for a moment: wait
    // for it rather than failing a memo's insert at once.
    sqlite3_busy_timeout(database_all, kBusyTimeoutMs);
}

bool GameUtils::heldElsewhere() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heldElsewhere_;
}

bool GameUtils::finishOpening() {
    auto lock = beginOperation();
    if (database_all == nullptr || !heldElsewhere_)
        return !heldElsewhere_;
    // Free when a write could begin now.
    if (run("BEGIN IMMEDIATE") != SQLITE_DONE)
        return false;
    run("ROLLBACK");
    heldElsewhere_ = false;
    openTables();
    platformLog("The memo database is free again");
    return true;
}

void GameUtils::closeDB() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (database_all == nullptr)
        return;
    if (sqlite3_close(database_all) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(database_all);
        internalInconsistency(
            "-[GameUtils closeDB]", __LINE__,
            "Error: failed to close database_list with message '" + message + "'.",
            Folders::join(applicationDocumentsDirectory(), kDatabaseName), message);
    }
    database_all = nullptr;
}

std::optional<std::int32_t> GameUtils::nextId(const char* maxQuery) {
    std::int64_t next = 1;
    bool first = true;
    // A query that failed (the database held by another program) tells no highest id: taking
    // 1 then would give a second memo the first one's id.
    if (run(maxQuery, {}, [&](sqlite3_stmt* statement) {
            if (first)
                next = sqlite3_column_int64(statement, 0) + 1;
            first = false;
        }) != SQLITE_DONE)
        return std::nullopt;
    return static_cast<std::int32_t>(next);
}

void GameUtils::logInsert(int stepResult) {
    if (stepResult == SQLITE_DONE)
        platformLog("Insert into row id = %lld",
                    static_cast<long long>(sqlite3_last_insert_rowid(database_all)));
    else
        platformLogAt(tavrel::LogLevel::Error, "Error: %s", sqlite3_errmsg(database_all));
}

bool GameUtils::addCellInfo(MemoCellInfo* info) {
    auto lock = beginOperation();
    if (database_all == nullptr)
        return false;
    if (info == nullptr) {
        lastError_ = "no memo to add";
        return false;
    }
    const std::optional<std::int32_t> id = nextId("SELECT MAX(id) FROM memoList");
    if (!id) {
        logInsert(SQLITE_ERROR);
        return false;
    }
    info->setIndex(*id);
    const int rc = run(
        "INSERT INTO memoList(id, date, time, memoLabel, length, file) VALUES(?, ?, ?, ?, ?, ?)",
        {std::int64_t{info->index()}, info->date(), info->time(), info->memoLabel(), info->length(),
         info->file()});
    logInsert(rc);
    return rc == SQLITE_DONE;
}

void GameUtils::replaceMemoLabel(const std::string& label, std::int32_t index) {
    auto lock = beginOperation();
    if (database_all == nullptr)
        return;
    run("UPDATE memoList SET memoLabel = ? WHERE id = ?", {label, std::int64_t{index}});
}

RowMapList GameUtils::readRows(const std::string& query, const std::vector<Param>& params) {
    RowMapList rows;
    // Column names, and the order that inserts them into a map from left to right, are the
    // same for every row: work them out once.
    std::vector<std::string> names;
    std::vector<int> byName;
    run(query.c_str(), params, [&](sqlite3_stmt* statement) {
        if (names.empty()) {
            const int columns = sqlite3_column_count(statement);
            for (int i = 0; i < columns; ++i) {
                const char* name = sqlite3_column_name(statement, i);
                names.emplace_back(name != nullptr ? name : "");
                byName.push_back(i);
            }
            std::stable_sort(byName.begin(), byName.end(),
                             [&](int a, int b) { return names[a] < names[b]; });
        }
        RowMap row;
        for (const int i : byName) {
            if (names[i].empty())
                continue;
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                const int bytes = sqlite3_column_bytes(statement, i);
                row.insert_or_assign(
                    row.end(), names[i],
                    std::string(text != nullptr ? text : "", static_cast<size_t>(bytes)));
                break;
            }
            case SQLITE_INTEGER:
                row.insert_or_assign(row.end(), names[i],
                                     static_cast<std::int64_t>(sqlite3_column_int64(statement, i)));
                break;
            default: // null, real and blob values are left out
                break;
            }
        }
        rows.push_back(std::move(row));
    });
    return rows;
}

void GameUtils::forEachCellInfo(const std::string& query, const std::vector<std::string>& params,
                                const std::function<void(const MemoCellInfo&)>& onMemo) {
    MemoCellInfo info;
    forEachMemoRow(query, params, [&](const MemoRow& row) {
        info = MemoCellInfo();
        if (row.id)
            info.setIndex(static_cast<std::int32_t>(*row.id));
        info.setDate(std::string(row.date));
        info.setTime(std::string(row.time));
        info.setMemoLabel(std::string(row.memoLabel));
        info.setLength(std::string(row.length));
        info.setFile(std::string(row.file));
        onMemo(info);
    });
}

void GameUtils::forEachMemoRow(const std::string& query, const std::vector<std::string>& params,
                               const std::function<void(const MemoRow&)>& onRow) {
    auto lock = beginOperation();
    if (database_all == nullptr)
        return;
    std::vector<Param> bound(params.begin(), params.end());
    // Columns as RecordLists reads them: a missing one reads as empty.
    enum Field { Id, Date, Time, Label, Length, File, Count };
    static const char* const kNames[Count] = {"id", "date", "time", "memoLabel", "length", "file"};
    int column[Count];
    bool resolved = false;
    MemoRow row;
    run(query.c_str(), bound, [&](sqlite3_stmt* statement) {
        if (!resolved) {
            for (int f = 0; f < Count; ++f) {
                column[f] = -1;
                for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                    const char* name = sqlite3_column_name(statement, i);
                    if (name != nullptr && std::string_view(name) == kNames[f])
                        column[f] = i;
                }
            }
            resolved = true;
        }
        const auto text = [&](Field f) {
            if (column[f] < 0 || sqlite3_column_type(statement, column[f]) != SQLITE_TEXT)
                return std::string_view();
            // The text first, then its length: the order SQLite asks for.
            const auto* chars =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column[f]));
            return std::string_view(
                chars, static_cast<size_t>(sqlite3_column_bytes(statement, column[f])));
        };
        row.id.reset();
        if (column[Id] >= 0 && sqlite3_column_type(statement, column[Id]) == SQLITE_INTEGER)
            row.id = sqlite3_column_int64(statement, column[Id]);
        row.date = text(Date);
        row.time = text(Time);
        row.memoLabel = text(Label);
        row.length = text(Length);
        row.file = text(File);
        onRow(row);
    });
}

RowMapList GameUtils::getCellInfo(const std::string& query,
                                  const std::vector<std::string>& params) {
    auto lock = beginOperation();
    if (database_all == nullptr)
        return {};
    std::vector<Param> bound(params.begin(), params.end());
    return readRows(query, bound);
}

void GameUtils::removeRowsAndFiles(const char* select, const char* remove,
                                   const std::vector<Param>& params) {
    std::vector<std::string> files;
    if (run(select, params, [&files](sqlite3_stmt* statement) {
            if (sqlite3_column_type(statement, 0) != SQLITE_TEXT)
                return;
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            files.emplace_back(text, static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
        }) != SQLITE_DONE)
        return; // the rows are not known: nothing goes
    // The rows first: a file goes only once no row names it, so neither a row left by a failed
    // delete nor another row naming the same file is left without its recording.
    if (run(remove, params) != SQLITE_DONE)
        return;
    for (const std::string& path : files) {
        bool named = false;
        if (run("SELECT 1 FROM memoList WHERE file = ? LIMIT 1", {path},
                [&named](sqlite3_stmt*) { named = true; }) != SQLITE_DONE ||
            named)
            continue; // still named, or not known: the file stays
        // Only the exact file a row named; a directory is never a memo, so it is left alone.
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(path, ec);
        if (ec || !fs::exists(status) || fs::is_directory(status))
            continue;
        fs::remove(path, ec);
    }
}

void GameUtils::removeCellInfo(const MemoCellInfo& info) {
    auto lock = beginOperation();
    if (database_all == nullptr)
        return;
    const std::int64_t id = info.index();
    removeRowsAndFiles("SELECT file FROM memoList WHERE id=?", "DELETE FROM memoList WHERE id=?",
                       {id});
}

void GameUtils::removeMemoList() {
    auto lock = beginOperation();
    if (database_all == nullptr)
        return;
    removeRowsAndFiles("SELECT file FROM memoList", "DELETE FROM memoList", {});
}

void GameUtils::addLabelInfo(LabelInfo* info) {
    auto lock = beginOperation();
    if (database_all == nullptr || info == nullptr)
        return;
    const std::optional<std::int32_t> id = nextId("SELECT MAX(id) FROM labelInfo");
    if (!id) {
        logInsert(SQLITE_ERROR);
        return;
    }
    info->setIndex(*id);
    const int rc = run("INSERT INTO labelInfo(id, checked, label) VALUES(?, ?, ?)",
                       {std::int64_t{info->index()}, std::int64_t{info->check()}, info->label()});
    logInsert(rc);
}

std::optional<std::string> GameUtils::getCheckedLabel() {
    auto lock = beginOperation();
    if (database_all == nullptr)
        return std::nullopt;
    std::optional<std::string> label;
    bool first = true;
    run("SELECT label FROM labelInfo WHERE checked = 1", {}, [&](sqlite3_stmt* statement) {
        if (first && sqlite3_column_type(statement, 0) == SQLITE_TEXT) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            label.emplace(text, static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
        }
        first = false;
    });
    return label;
}

void GameUtils::replaceLabelInfo(const LabelInfo& info) {
    auto lock = beginOperation();
    if (database_all == nullptr)
        return;
    run("UPDATE labelInfo SET checked = 0");
    run("UPDATE labelInfo SET checked = 1 WHERE id=?", {std::int64_t{info.index()}});
}

void GameUtils::replaceLabel(const std::string& label) {
    auto lock = beginOperation();
    if (database_all == nullptr)
        return;
    run("UPDATE labelInfo SET checked = 0");
    bool found = false;
    run("SELECT id FROM labelInfo WHERE label = ?", {label}, [&](sqlite3_stmt*) { found = true; });
    if (found)
        run("UPDATE labelInfo SET checked = 1 WHERE label = ?", {label});
    else
        run("UPDATE labelInfo SET checked = 1 WHERE label='None'");
}

RowMapList GameUtils::getLabelInfo(const std::string& query) {
    auto lock = beginOperation();
    if (database_all == nullptr)
        return {};
    return readRows(query, {});
}

void GameUtils::removeLabelInfo(const LabelInfo& info) {
    auto lock = beginOperation();
    if (database_all == nullptr)
        return;
    run("DELETE FROM labelInfo WHERE id=?", {std::int64_t{info.index()}});
}

void GameUtils::sqlExecute(const std::string& statement) {
    auto lock = beginOperation();
    if (database_all == nullptr)
        return;
    sqlite3_stmt* prepared = nullptr;
    int rc = sqlite3_prepare_v2(database_all, statement.c_str(), -1, &prepared, nullptr);
    if (rc == SQLITE_OK && prepared != nullptr)
        rc = sqlite3_step(prepared);
    // Ignored, as ever, but told by lastError() to those who ask.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        noteFailure(rc);
    sqlite3_finalize(prepared);
}

std::string GameUtils::applicationDocumentsDirectory() const {
    return Folders::documentsDirectory();
}

void GameUtils::ensureDirs(const std::string& path) const {
    if (!Folders::fileExists(path))
        Folders::ensureDirectory(path);
}

void GameUtils::readEnvironment() {}

void GameUtils::writeEnvironment() {}

} // namespace tavrel
