#pragma once

#include "DataManage/LabelInfo.h"
#include "DataManage/MemoCellInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tavrel {

// One result row: column name -> text or integer. Columns holding null, real or blob values are
// left out.
using RowValue = std::variant<std::string, std::int64_t>;
using RowMap = std::map<std::string, RowValue>;
using RowMapList = std::vector<RowMap>;

// The data manager: the only code that touches "datas.sqlite" in the documents folder. One
// connection for the life of the process; every operation holds the lock from its first statement
// to its last, so the main thread and the backup loop never interleave on the connection.
// Failed statements are ignored (inserts log them); with no connection every operation is a no-op.
// lastError() tells callers that must not lose data (filing a take) what the last operation hit.
class GameUtils {
  public:
    enum class OpenMode { ReadWrite, ReadOnly };

    // readEnvironment, then openDB. Stops the process when the database cannot be made or opened.
    GameUtils();
    // ReadOnly: opens an existing database for reading only (a tool reading while the app
    // writes); nothing is created, and a database that cannot be read leaves the manager closed
    // with openError() saying why, instead of stopping the process.
    explicit GameUtils(OpenMode mode);
    ~GameUtils();
    GameUtils(const GameUtils&) = delete;
    GameUtils& operator=(const GameUtils&) = delete;

    void openDB();
    void closeDB();

    // Another program held the database when it opened: until finishOpening() succeeds, every
    // operation fails at once (lastError() says so) instead of waiting, and nothing reads a
    // failure as an empty list.
    bool heldElsewhere() const;
    // Tries again, without waiting; true once the database is ours (its tables made).
    bool finishOpening();

    // Allocates the id (highest + 1), writes it into info's index, inserts the row. True when the
    // row is in; otherwise lastError() says why.
    bool addCellInfo(MemoCellInfo* info);
    void replaceMemoLabel(const std::string& label, std::int32_t index);
    // Runs a memo query; `params` are bound as text to its ? placeholders in order.
    RowMapList getCellInfo(const std::string& query, const std::vector<std::string>& params = {});
    // Runs a memo query and hands each row to `onMemo` as a record (the same record, refilled),
    // without building the rows first: for long lists read once, like a command-line listing.
    void forEachCellInfo(const std::string& query, const std::vector<std::string>& params,
                         const std::function<void(const MemoCellInfo&)>& onMemo);
    // A memo row as SQLite holds it, valid only during the call: the id when it is an integer,
    // and each text column (empty when missing or not text).
    struct MemoRow {
        std::optional<std::int64_t> id;
        std::string_view date, time, memoLabel, length, file;
    };
    // forEachCellInfo without the record, for a listing that copies only what it keeps.
    void forEachMemoRow(const std::string& query, const std::vector<std::string>& params,
                        const std::function<void(const MemoRow&)>& onRow);
    // Deletes the rows with info's index, then the audio files they named that no row names now.
    void removeCellInfo(const MemoCellInfo& info);
    void removeMemoList();

    void addLabelInfo(LabelInfo* info);
    std::optional<std::string> getCheckedLabel();
    void replaceLabelInfo(const LabelInfo& info);
    // Checks the label with that name, or "None" when no label has it.
    void replaceLabel(const std::string& label);
    RowMapList getLabelInfo(const std::string& query);
    void removeLabelInfo(const LabelInfo& info);

    // SQLite's message for the first failed statement of the last operation; empty when it
    // succeeded. A label query that fails returns none, like one that finds nothing; this tells
    // them apart.
    std::string lastError() const;
    // Why a read-only open failed; empty when the database is open.
    std::string openError() const;
    std::string databasePath() const;

    // Called with the database path and the reason just before a database that cannot be made
    // or opened stops the process, so the app can tell the user in plain words first. It may
    // throw, to end the process by unwinding instead of abort().
    using StopHandler = void (*)(const std::string& path, const std::string& reason);
    static void setStopHandler(StopHandler handler);

    // Prepares and steps one statement, ignoring the outcome (lastError() tells it).
    void sqlExecute(const std::string& statement);

    std::string applicationDocumentsDirectory() const;
    // Creates the directory and its missing parents when nothing exists at `path`.
    void ensureDirs(const std::string& path) const;
    void readEnvironment();
    void writeEnvironment();

  private:
    using Param = std::variant<std::int64_t, std::string_view>;
    using RowHandler = std::function<void(sqlite3_stmt*)>;
    int run(const char* sql, const std::vector<Param>& params = {}, const RowHandler& onRow = {});
    RowMapList readRows(const std::string& query, const std::vector<Param>& params);
    // The highest id + 1; none when the query failed.
    std::optional<std::int32_t> nextId(const char* maxQuery);
    void logInsert(int stepResult);
    // Deletes the rows `remove` deletes, then the files `select` listed that no row names now.
    void removeRowsAndFiles(const char* select, const char* remove,
                            const std::vector<Param>& params);
    std::unique_lock<std::mutex> beginOperation();
    void noteFailure(int rc);

    void openReadOnly(const std::string& path);
    void openTables();

    mutable std::mutex mutex_;
    sqlite3* database_all = nullptr;
    bool readOnly_ = false;
    bool heldElsewhere_ = false;
    std::string openError_;
    std::string lastError_;
};

// The one data manager of the process, set by the app delegate at launch. Not owning.
extern GameUtils* gDataManager;

} // namespace tavrel
