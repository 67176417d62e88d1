/*
 * Tests the SQLite store of memos and labels, with each test in its own temporary data home. A
 * first launch copies the seed database from the resources folder into Documents, an empty file is
 * seeded the same way, and an existing database is opened as it is, with its tables added when
 * they are missing. A file that cannot be opened calls the stop handler and the process ends,
 * which death tests check in a child process. Other tests cover read-only opening, id allocation,
 * user text passed as bound parameters, which label is checked, deleting files with their memos,
 * the value types in rows, use while closed, and calls from several threads.
 */
#include "DataManage/GameUtils.h"
#include "StderrCapture.h"
#include "TempDataHome.h"
#include "platform/files/Folders.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

// Ids rise as rows are added, so descending id order is newest first; kMemosOfLabel takes the
// label as a bound parameter.
const char* const kAllMemosNewestFirst = "SELECT * FROM memoList ORDER BY id DESC";
const char* const kMemosOfLabel = "SELECT * FROM memoList WHERE memoLabel = ? ORDER BY id DESC";
const char* const kAllLabels = "SELECT * FROM labelInfo ORDER BY id ASC";

// std::get throws when a column holds the other type, and at() throws when the column is absent,
// so a wrong row makes the test fail instead of reading garbage.
std::string text(const RowMap& row, const char* column) {
    return std::get<std::string>(row.at(column));
}

std::int64_t number(const RowMap& row, const char* column) {
    return std::get<std::int64_t>(row.at(column));
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line runs.
void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Runs SQL on a database file with a connection of its own, to set up files the app finds.
void runSql(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A memo with a fixed date and time and no length set; the read-only test shows such a memo reads
// back with length "0".
MemoCellInfo memo(const std::string& label, const std::string& file) {
    MemoCellInfo info;
    info.setDate("2013_05_05");
    info.setTime("14:03:09");
    info.setMemoLabel(label);
    info.setFile(file);
    return info;
}

// check 0 leaves the label unchecked, and 1 checks it.
LabelInfo label(const std::string& name, std::int32_t check = 0) {
    LabelInfo info;
    info.setLabel(name);
    info.setCheck(check);
    return info;
}

std::vector<std::int64_t> memoIds(GameUtils& store) {
    std::vector<std::int64_t> ids;
    for (const RowMap& row : store.getCellInfo(kAllMemosNewestFirst))
        ids.push_back(number(row, "id"));
    return ids;
}

// label -> checked, in id order
std::vector<std::pair<std::string, std::int64_t>> labels(GameUtils& store) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const RowMap& row : store.getLabelInfo(kAllLabels))
        out.emplace_back(text(row, "label"), number(row, "checked"));
    return out;
}

} // namespace

class GameUtilsTest : public TempDataHome {
  protected:
    // Both paths are taken from Folders on each call, so they follow the fixture's temporary home.
    fs::path documents() const { return Folders::documentsDirectory(); }
    fs::path dbPath() const { return documents() / "datas.sqlite"; }
};

// The capture must start before construction, because the paths are logged while the database is
// opened.
TEST_F(GameUtilsTest, FirstLaunchCopiesTheWritableSeed) {
    StderrCapture err;
    GameUtils store;
    const std::string log = err.text();

    ASSERT_TRUE(fs::is_regular_file(dbPath()));
    EXPECT_NE(log.find("===========writableDB" + dbPath().string() + "========="),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("documentsDirectory = " + documents().string()), std::string::npos) << log;
    EXPECT_NE(log.find("writableDBPath = " + dbPath().string()), std::string::npos) << log;
    EXPECT_NE(log.find("defaultDBPath = " +
                       (fs::path(Folders::resourcesDirectory()) / "datas.sqlite").string()),
              std::string::npos)
        << log;

    // The seed holds "None", checked, id 1, and an empty memo table.
    const RowMapList rows = store.getLabelInfo(kAllLabels);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(number(rows[0], "id"), 1);
    EXPECT_EQ(number(rows[0], "checked"), 1);
    EXPECT_EQ(text(rows[0], "label"), "None");
    EXPECT_EQ(store.getCheckedLabel(), "None");
    // Counting through a named column gives a single integer row, even when the table is empty.
    const RowMapList count = store.getCellInfo("SELECT count(*) AS n FROM memoList");
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(number(count[0], "n"), 0);
}

// A reader beside the app: nothing is created, rows stream as they are stored, writes fail.
TEST_F(GameUtilsTest, ReadOnlyOpenReadsWithoutCreatingOrWriting) {
    {
        // Before any database exists, a read-only open reports an error and creates neither the
        // file nor the Documents folder.
        GameUtils reader(GameUtils::OpenMode::ReadOnly);
        EXPECT_FALSE(reader.openError().empty());
        EXPECT_FALSE(fs::exists(dbPath()));
        EXPECT_FALSE(fs::exists(documents()));
    }
    {
        GameUtils writer;
        for (const char* name : {"a.caf", "b.caf", "c.caf"}) {
            // Only b.caf gets the label Talks, so the filtered stream below must find id 2 alone.
            MemoCellInfo info = memo(name[0] == 'b' ? "Talks" : "None", name);
            ASSERT_TRUE(writer.addCellInfo(&info));
        }
    }
    GameUtils reader(GameUtils::OpenMode::ReadOnly);
    ASSERT_EQ(reader.openError(), "");
    std::vector<std::pair<std::int32_t, std::string>> streamed;
    // Rows reach the callback one at a time, in the query's order, as filled MemoCellInfo values;
    // the empty list binds no parameters.
    reader.forEachCellInfo(kAllMemosNewestFirst, {}, [&](const MemoCellInfo& info) {
        streamed.emplace_back(info.index(), info.file());
        EXPECT_EQ(info.date(), "2013_05_05");
        EXPECT_EQ(info.length(), "0");
    });
    const std::vector<std::pair<std::int32_t, std::string>> expected = {
        {3, "c.caf"}, {2, "b.caf"}, {1, "a.caf"}};
    EXPECT_EQ(streamed, expected);
    streamed.clear();
    reader.forEachCellInfo(kMemosOfLabel, {"Talks"}, [&](const MemoCellInfo& info) {
        streamed.emplace_back(info.index(), info.memoLabel());
    });
    EXPECT_EQ(streamed, (std::vector<std::pair<std::int32_t, std::string>>{{2, "Talks"}}));

    MemoCellInfo refused = memo("None", "d.caf");
    // An insert through the read-only connection fails, SQLite's message mentions readonly, and
    // the three ids stay as they were.
    EXPECT_FALSE(reader.addCellInfo(&refused));
    EXPECT_NE(reader.lastError().find("readonly"), std::string::npos) << reader.lastError();
    EXPECT_EQ(memoIds(reader), (std::vector<std::int64_t>{3, 2, 1}));
}

TEST_F(GameUtilsTest, ReadOnlySeedGivesAWritableCopy) {
    // Installed resources are often read-only; a read-only copy would reject every insert.
    const fs::path resources = home_ / "resources";
    fs::create_directories(resources);
    fs::copy_file(fs::path(Folders::resourcesDirectory()) / "datas.sqlite",
                  resources / "datas.sqlite");
    fs::permissions(resources / "datas.sqlite", fs::perms::owner_read | fs::perms::group_read);
    ::setenv("TAVREL_RESOURCES", resources.c_str(), 1);

    GameUtils store;
    EXPECT_NE(fs::status(dbPath()).permissions() & fs::perms::owner_write, fs::perms::none);
    MemoCellInfo info = memo("None", "a.caf");
    store.addCellInfo(&info);
    EXPECT_EQ(memoIds(store), std::vector<std::int64_t>{1});
}

TEST_F(GameUtilsTest, ExistingDatabaseKeepsItsRowsAndIsNotReseeded) {
    {
        GameUtils store;
        MemoCellInfo info = memo("Work", "w.caf");
        store.addCellInfo(&info);
        LabelInfo work = label("Work");
        store.addLabelInfo(&work);
    }
    // Reopening must not log defaultDBPath, the line printed when the seed is copied, and the memo
    // and both labels are kept.
    StderrCapture err;
    GameUtils reopened;
    const std::string log = err.text();
    EXPECT_EQ(log.find("defaultDBPath"), std::string::npos) << log;
    EXPECT_EQ(memoIds(reopened), std::vector<std::int64_t>{1});
    EXPECT_EQ(labels(reopened),
              (std::vector<std::pair<std::string, std::int64_t>>{{"None", 1}, {"Work", 0}}));
}

TEST_F(GameUtilsTest, ExistingFileWithoutTablesGetsBothTables) {
    fs::create_directories(documents());
    // A database that has only an unrelated table gets memoList and labelInfo created empty,
    // without the seed's rows, and the unrelated table is kept.
    runSql(dbPath(), "create table notes(x int); insert into notes values(7);");

    GameUtils store;
    MemoCellInfo info = memo("None", "x.caf");
    store.addCellInfo(&info);
    LabelInfo first = label("Work", 1);
    store.addLabelInfo(&first);
    EXPECT_EQ(memoIds(store), std::vector<std::int64_t>{1});
    // Not seeded: the only label is the one just added, with id 1.
    EXPECT_EQ(first.index(), 1);
    EXPECT_EQ(store.getCheckedLabel(), "Work");
    EXPECT_EQ(store.getCellInfo("SELECT x FROM notes").size(), 1u);
}

TEST_F(GameUtilsTest, EmptyDatabaseFileIsSeededLikeAMissingOne) {
    // What a copy cut short by a crash or a full disk leaves; without the seed there is no "None"
    // and takes would be named after a missing label.
    fs::create_directories(documents());
    // A zero-byte file counts as missing: the seed is copied, shown by the defaultDBPath line, and
    // "None" is checked.
    writeFile(dbPath(), "");

    StderrCapture err;
    GameUtils store;
    const std::string log = err.text();
    EXPECT_NE(log.find("defaultDBPath = "), std::string::npos) << log;
    EXPECT_EQ(labels(store), (std::vector<std::pair<std::string, std::int64_t>>{{"None", 1}}));
    EXPECT_EQ(store.getCheckedLabel(), "None");
}

using GameUtilsDeathTest = GameUtilsTest;

TEST_F(GameUtilsDeathTest, FileThatIsNotADatabaseStopsAndIsLeftAlone) {
    const std::string seed = readFile(fs::path(Folders::resourcesDirectory()) / "datas.sqlite");
    struct Case {
        std::string content;
        const char* message;
    };
    // Text, a file with a SQLite header and filler after it, all-ones bytes, and the seed cut to
    // half or short by 4096 bytes.
    const Case cases[] = {
        {"These are my notes, not a database.\n", "file is not a database"},
        {std::string("SQLite format 3\0", 16) + std::string(4080, '\x5a'),
         "file is not a database"},
        {std::string(8192, '\xff'), "file is not a database"},
        // A copy cut short: its tables would take nothing, so every new memo would be lost.
        {seed.substr(0, seed.size() / 2), "database disk image is malformed"},
        {seed.substr(0, seed.size() - 4096), "database disk image is malformed"},
    };
    for (const Case& c : cases) {
        // Traces by content size, because the contents are not printable.
        SCOPED_TRACE(c.content.size());
        fs::create_directories(documents());
        writeFile(dbPath(), c.content);
        // The app is told, with the path and the reason, so it can say so on screen; the
        // failure's own lines come first, as the app's handler may end the process itself.
        EXPECT_DEATH(
            {
                GameUtils::setStopHandler([](const std::string& path, const std::string& reason) {
                    std::fprintf(stderr, "told: %s (%s)\n", path.c_str(), reason.c_str());
                });
                GameUtils store;
            },
            std::string("\\*\\*\\* Internal consistency failure in -\\[GameUtils openDB\\], "
                        "DataManage/GameUtils(.|\n)*Failed to open database_list with message '") +
                c.message + "'\\.\ntold: .*/Documents/datas\\.sqlite \\(" + c.message + "\\)");
        // Back in the parent, the file must hold exactly what was written, and no journal may be
        // left beside it.
        EXPECT_EQ(readFile(dbPath()), c.content);
        EXPECT_FALSE(fs::exists(documents() / "datas.sqlite-journal"));
    }
}

TEST_F(GameUtilsDeathTest, DatabasePathThatCannotBeOpenedStops) {
    // A folder at the database path cannot be opened, and it is left there.
    fs::create_directories(dbPath()); // a folder where the file should be
    EXPECT_DEATH({ GameUtils store; },
                 "-\\[GameUtils openDB\\](.|\n)*Failed to open database_list with message "
                 "'unable to open database file'\\.");
    EXPECT_TRUE(fs::is_directory(dbPath()));
}

TEST_F(GameUtilsDeathTest, MissingSeedStops) {
    // A resources folder without the seed makes the copy fail with ENOENT, and no database is
    // created.
    const fs::path emptyResources = home_ / "no-resources";
    fs::create_directories(emptyResources);
    ::setenv("TAVREL_RESOURCES", emptyResources.c_str(), 1);
    EXPECT_DEATH({ GameUtils store; },
                 "Internal consistency failure in -\\[GameUtils openDB\\], DataManage/GameUtils"
                 "(.|\n)*Failed to create writable database_list file with message "
                 "'No such file or directory'\\.");
    EXPECT_FALSE(fs::exists(dbPath()));
}

TEST_F(GameUtilsDeathTest, SeedCopyCutShortLeavesNoDatabaseAndTheNextLaunchSeeds) {
    const std::uintmax_t seedSize =
        fs::file_size(fs::path(Folders::resourcesDirectory()) / "datas.sqlite");
    ASSERT_GT(seedSize, 4096u);
    fs::create_directories(documents());
    EXPECT_DEATH(
        {
            // Room for half the seed only, as on a nearly full disk: writes past it fail.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = seedSize / 2;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            GameUtils store;
        },
        "Could not copy the seed database to .*/Documents/datas\\.sqlite: File too large"
        "(.|\n)*Failed to create writable database_list file with message 'File too large'\\.");
    // Neither a cut-short database nor the partial copy is left behind.
    EXPECT_TRUE(fs::is_empty(documents()));

    GameUtils store;
    EXPECT_EQ(labels(store), (std::vector<std::pair<std::string, std::int64_t>>{{"None", 1}}));
}

// Ids are one above the highest stored id: a=1, b=2; after removing b the highest is 1, so c=2;
// after removing a the highest is 2, so d=3 and 1 stays free.
TEST_F(GameUtilsTest, IdsRunOneAboveTheHighestAndReuseADeletedNewest) {
    GameUtils store;
    MemoCellInfo a = memo("None", "a"), b = memo("None", "b"), c = memo("None", "c");
    store.addCellInfo(&a);
    store.addCellInfo(&b);
    EXPECT_EQ(a.index(), 1);
    EXPECT_EQ(b.index(), 2);

    store.removeCellInfo(b);
    store.addCellInfo(&c);
    EXPECT_EQ(c.index(), 2);

    store.removeCellInfo(a); // a gap below the highest is not refilled
    MemoCellInfo d = memo("None", "d");
    store.addCellInfo(&d);
    EXPECT_EQ(d.index(), 3);
    EXPECT_EQ(memoIds(store), (std::vector<std::int64_t>{3, 2}));

    // Labels count on from the seed's "None".
    LabelInfo work = label("Work");
    store.addLabelInfo(&work);
    EXPECT_EQ(work.index(), 2);
    store.removeLabelInfo(work);
    LabelInfo home = label("Home");
    store.addLabelInfo(&home);
    EXPECT_EQ(home.index(), 2);
}

TEST_F(GameUtilsTest, InsertsLogTheRowIdOrTheError) {
    GameUtils store;
    {
        StderrCapture err;
        MemoCellInfo info = memo("None", "a");
        store.addCellInfo(&info);
        LabelInfo work = label("Work");
        store.addLabelInfo(&work);
        const std::string log = err.text();
        // The memo is row 1 and the label is row 2, since the label table already holds "None".
        EXPECT_NE(log.find("Insert into row id = 1\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Insert into row id = 2\n"), std::string::npos) << log;
    }
    // With memoList dropped, both the id query and the insert fail; index keeps its default of 0
    // and lastError holds a message.
    store.sqlExecute("DROP TABLE memoList");
    StderrCapture err;
    MemoCellInfo lost = memo("None", "b");
    store.addCellInfo(&lost);
    const std::string log = err.text();
    EXPECT_NE(log.find("Error: no such table: memoList"), std::string::npos) << log;
    // The id query failed too: no id is made up, and nothing goes in.
    EXPECT_EQ(lost.index(), 0);
    EXPECT_NE(store.lastError(), "");
}

TEST_F(GameUtilsTest, UserTextIsStoredAndMatchedExactly) {
    // Quotes, printf-style tokens, non-ASCII text, SQL text, an empty string and a
    // 200001-character string; each must round-trip unchanged, which only bound parameters allow.
    const std::string cases[] = {
        "O'Brien's memo",
        "100% \"sure\" %d %s %@ %n \\ _",
        "Ünïcødé 日本語 🎙 עברית",
        "x'); DROP TABLE memoList; --",
        "",
        std::string(100000, 'a') + "'" + std::string(100000, 'z'),
    };
    GameUtils store;
    // Each round removes its memo and label, so the final count of 0 also shows the SQL text never
    // ran as a statement.
    for (const std::string& t : cases) {
        SCOPED_TRACE(t.substr(0, 40));
        MemoCellInfo info;
        info.setDate(t);
        info.setTime(t);
        info.setMemoLabel(t);
        info.setLength(t);
        info.setFile(t);
        store.addCellInfo(&info);

        const RowMapList rows = store.getCellInfo(kMemosOfLabel, {t});
        ASSERT_EQ(rows.size(), 1u);
        // The id written back into info is the id of the row found under its label.
        EXPECT_EQ(number(rows[0], "id"), info.index());
        for (const char* column : {"date", "time", "memoLabel", "length", "file"})
            EXPECT_EQ(text(rows[0], column), t) << column;

        LabelInfo named = label(t);
        store.addLabelInfo(&named);
        store.replaceLabel(t);
        EXPECT_EQ(store.getCheckedLabel(), t);

        // Re-label the memo and find it under the new name only.
        store.replaceMemoLabel(t + "'2", info.index());
        EXPECT_TRUE(store.getCellInfo(kMemosOfLabel, {t}).empty());
        ASSERT_EQ(store.getCellInfo(kMemosOfLabel, {t + "'2"}).size(), 1u);
        store.removeCellInfo(info);
        store.removeLabelInfo(named);
    }
    // The injection attempt stayed text: the table is still there, and empty.
    const RowMapList count = store.getCellInfo("SELECT count(*) AS n FROM memoList");
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(number(count[0], "n"), 0);
}

TEST_F(GameUtilsTest, ReplaceLabelChecksTheNamedLabelOrFallsBackToNone) {
    GameUtils store; // seeded with "None", checked
    for (const char* name : {"Work", "Home", "Work"}) {
        LabelInfo info = label(name);
        store.addLabelInfo(&info);
    }
    using Labels = std::vector<std::pair<std::string, std::int64_t>>;

    // Every row with that exact name is checked and all others unchecked, so both "Work" rows are
    // 1.
    store.replaceLabel("Work"); // every row of that name
    EXPECT_EQ(labels(store), (Labels{{"None", 0}, {"Work", 1}, {"Home", 0}, {"Work", 1}}));
    EXPECT_EQ(store.getCheckedLabel(), "Work");

    // No row is named "work", so "None" becomes the only checked label.
    store.replaceLabel("work"); // names match exactly
    EXPECT_EQ(labels(store), (Labels{{"None", 1}, {"Work", 0}, {"Home", 0}, {"Work", 0}}));

    // Removal goes by index alone: a record with index 1 and no name removes "None".
    LabelInfo none;
    none.setIndex(1);
    store.removeLabelInfo(none);
    // With no match and no "None", nothing is checked and getCheckedLabel gives nullopt.
    store.replaceLabel("Nowhere");
    EXPECT_EQ(labels(store), (Labels{{"Work", 0}, {"Home", 0}, {"Work", 0}}));
    EXPECT_EQ(store.getCheckedLabel(), std::nullopt);
}

TEST_F(GameUtilsTest, CheckingByRecordAndRemovingTheCheckedLabel) {
    GameUtils store;
    LabelInfo work = label("Work", 1); // a second checked row, as a stale screen could leave
    store.addLabelInfo(&work);
    LabelInfo home = label("Home");
    store.addLabelInfo(&home);
    MemoCellInfo info = memo("Home", "h.caf");
    store.addCellInfo(&info);

    // Checking a record checks only its own row, Home at id 3, and clears both earlier checked
    // rows.
    store.replaceLabelInfo(home);
    using Labels = std::vector<std::pair<std::string, std::int64_t>>;
    EXPECT_EQ(labels(store), (Labels{{"None", 0}, {"Work", 0}, {"Home", 1}}));

    // Removing the checked label checks nothing in its place.
    store.removeLabelInfo(home);
    EXPECT_EQ(store.getCheckedLabel(), std::nullopt);
    EXPECT_EQ(labels(store), (Labels{{"None", 0}, {"Work", 0}}));
    // Memos keep the removed label's name.
    ASSERT_EQ(store.getCellInfo(kMemosOfLabel, {"Home"}).size(), 1u);
}

TEST_F(GameUtilsTest, RemovingMemosDeletesOnlyTheFilesTheirRowsName) {
    GameUtils store;
    const fs::path docs = documents();
    writeFile(docs / "keep.caf", "keep");
    writeFile(docs / "a.caf", "a");
    writeFile(docs / "b.caf", "b");
    fs::create_directories(docs / "folder");
    writeFile(docs / "folder" / "inside.caf", "inside");

    // Rows name an existing file, a missing file, a folder, and another file; keep.caf is named by
    // no row.
    MemoCellInfo a = memo("None", (docs / "a.caf").string());
    MemoCellInfo gone = memo("None", (docs / "gone.caf").string()); // file already missing
    MemoCellInfo dir = memo("None", (docs / "folder").string());
    MemoCellInfo b = memo("None", (docs / "b.caf").string());
    for (MemoCellInfo* info : {&a, &gone, &dir, &b})
        store.addCellInfo(info);

    store.removeCellInfo(a);
    EXPECT_FALSE(fs::exists(docs / "a.caf"));
    EXPECT_TRUE(fs::exists(docs / "b.caf"));
    store.removeCellInfo(gone);
    // Removing a and gone leaves ids 4 and 3; a missing file does not stop its row from being
    // removed.
    EXPECT_EQ(memoIds(store), (std::vector<std::int64_t>{4, 3}));

    // Removing the whole list deletes b.caf but not the folder's contents, the unnamed file, or
    // the database.
    store.removeMemoList();
    EXPECT_TRUE(memoIds(store).empty());
    EXPECT_FALSE(fs::exists(docs / "b.caf"));
    EXPECT_TRUE(fs::exists(docs / "folder" / "inside.caf"));
    EXPECT_TRUE(fs::exists(docs / "keep.caf"));
    EXPECT_TRUE(fs::exists(dbPath()));
}

TEST_F(GameUtilsTest, RowMapsHoldTextAndIntegersOnly) {
    GameUtils store;
    // Row 1 has a NULL time and a blob for its file; row 2 has text in every column.
    store.sqlExecute("INSERT INTO memoList VALUES(1, '2013_05_05', NULL, 'None', '0', x'00ff')");
    store.sqlExecute("INSERT INTO memoList VALUES(2, '2013_05_06', '10:00:00', 'None', '0', 'f')");

    const RowMapList rows = store.getCellInfo(kAllMemosNewestFirst);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].size(), 6u);
    EXPECT_EQ(number(rows[0], "id"), 2);
    EXPECT_EQ(text(rows[0], "time"), "10:00:00");
    // The null time and the blob file are left out.
    EXPECT_EQ(rows[1], (RowMap{{"id", std::int64_t{1}},
                               {"date", std::string("2013_05_05")},
                               {"memoLabel", std::string("None")},
                               {"length", std::string("0")}}));

    const RowMapList kinds =
        store.getCellInfo("SELECT 7 AS i, 'seven' AS t, 2.5 AS r, NULL AS n, x'07' AS b");
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(kinds[0], (RowMap{{"i", std::int64_t{7}}, {"t", std::string("seven")}}));

    // Failing queries give an empty list.
    for (const char* bad : {"SELECT * FROM nowhere", "SELEKT 1", ""})
        EXPECT_TRUE(store.getCellInfo(bad).empty()) << bad;
    EXPECT_TRUE(store.getLabelInfo("SELECT * FROM labelInfo WHERE").empty());
}

TEST_F(GameUtilsTest, ClosedManagerDoesNothingAndReopens) {
    GameUtils store;
    MemoCellInfo kept = memo("None", "k");
    store.addCellInfo(&kept);

    StderrCapture err;
    // A second openDB on an open store logs nothing, so no second open took place.
    store.openDB(); // already open: no second open
    EXPECT_EQ(err.text().find("writableDB"), std::string::npos);

    // Closing twice is allowed; while closed, every call below does nothing and every query gives
    // an empty or null result.
    store.closeDB();
    store.closeDB();
    MemoCellInfo info = memo("None", "x");
    info.setIndex(42);
    store.addCellInfo(&info);
    // A closed store does not write back an id, so the index set before the call stays 42.
    EXPECT_EQ(info.index(), 42);
    LabelInfo work = label("Work");
    store.addLabelInfo(&work);
    store.replaceLabel("None");
    store.removeMemoList();
    EXPECT_TRUE(store.getCellInfo(kAllMemosNewestFirst).empty());
    EXPECT_TRUE(store.getLabelInfo(kAllLabels).empty());
    EXPECT_EQ(store.getCheckedLabel(), std::nullopt);

    store.openDB();
    // After reopening, only the memo added before the close is there, and only the seed label, so
    // nothing called while closed reached the file; null records are ignored.
    EXPECT_EQ(memoIds(store), std::vector<std::int64_t>{1});
    EXPECT_EQ(labels(store).size(), 1u);
    store.addCellInfo(nullptr);
    store.addLabelInfo(nullptr);
    EXPECT_EQ(memoIds(store), std::vector<std::int64_t>{1});
}

TEST_F(GameUtilsTest, TwoThreadsNeverInterleaveOperations) {
    // The backup loop reads and removes while the main thread files memos. Id allocation and the
    // insert are two statements; interleaved, two memos would share an id.
    GameUtils store;
    constexpr int kPerThread = 50;
    std::atomic<bool> incompleteRow{false};

    // Each write is read back at once by its returned id; a different file there means another
    // thread's insert came between the id and this row.
    auto writer = [&](const std::string& who) {
        for (int i = 0; i < kPerThread; ++i) {
            const std::string tag = who + "-" + std::to_string(i);
            MemoCellInfo info;
            info.setDate("d" + tag);
            info.setTime("t" + tag);
            info.setMemoLabel(who);
            info.setLength("l" + tag);
            info.setFile("f" + tag);
            store.addCellInfo(&info);
            // The id written back is the row just inserted.
            const RowMapList rows = store.getCellInfo("SELECT file FROM memoList WHERE id = " +
                                                      std::to_string(info.index()));
            if (rows.size() != 1 || text(rows[0], "file") != "f" + tag)
                incompleteRow = true;
        }
    };
    // Reads the whole list repeatedly during the writes; any row with fewer than six columns, or
    // with fields from different writes, marks an incomplete row.
    auto reader = [&] {
        for (int i = 0; i < kPerThread; ++i) {
            for (const RowMap& row : store.getCellInfo(kAllMemosNewestFirst)) {
                if (row.size() != 6) {
                    incompleteRow = true;
                    continue;
                }
                // The tag is the file name without its leading "f", and the other columns must
                // carry the same tag.
                const std::string tag = text(row, "file").substr(1);
                if (text(row, "date") != "d" + tag || text(row, "time") != "t" + tag ||
                    text(row, "length") != "l" + tag)
                    incompleteRow = true;
            }
        }
    };
    std::thread a(writer, "A"), b(writer, "B"), r(reader);
    a.join();
    b.join();
    r.join();
    EXPECT_FALSE(incompleteRow);

    // 100 ids, all different, from 100 down to 1, can only be 1 through 100 with no id taken
    // twice; 50 of them must carry label A.
    const std::vector<std::int64_t> ids = memoIds(store);
    ASSERT_EQ(ids.size(), 2u * kPerThread);
    EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(ids.front(), 2 * kPerThread);
    EXPECT_EQ(ids.back(), 1);
    EXPECT_EQ(store.getCellInfo(kMemosOfLabel, {"A"}).size(), std::size_t{kPerThread});
}
