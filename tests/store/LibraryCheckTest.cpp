/*
 * Tests LibraryCheck::run, which finds memo files in the documents folder that follow the
 * MemoFileName rule but have no row, adds a row for each, and logs each one to stderr. Also tests
 * how GameUtils behaves while another connection holds the database with an exclusive transaction,
 * and that a file shared by two rows is kept until its last row is removed. The memos helper reads
 * memoList directly with SQL, ordered by id, so results do not depend on MemoLibrary's own
 * queries. TempDataHome gives each test its own data folder, and StderrCapture collects the log
 * text.
 */
#include "DataManage/LibraryCheck.h"
#include "DataManage/GameUtils.h"
#include "DataManage/MemoLibrary.h"
#include "StderrCapture.h"
#include "TempDataHome.h"
#include "TestSupport.h"
#include "platform/files/Folders.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>

#include <algorithm>
#include <vector>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

// The four text columns of one memoList row. The defaulted == lets whole vectors be compared with
// EXPECT_EQ, and operator<< makes failures readable.
struct Memo {
    std::string label, date, time, file;
    bool operator==(const Memo&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Memo& memo) {
    return out << memo.label << " " << memo.date << " " << memo.time << " " << memo.file;
}

std::vector<Memo> memos(GameUtils& store) {
    std::vector<Memo> out;
    // std::get throws if a column holds a value that is not a string, which ends the test.
    for (const RowMap& row : store.getCellInfo("SELECT * FROM memoList ORDER BY id ASC"))
        out.push_back({std::get<std::string>(row.at("memoLabel")),
                       std::get<std::string>(row.at("date")), std::get<std::string>(row.at("time")),
                       std::get<std::string>(row.at("file"))});
    return out;
}

} // namespace

class LibraryCheckTest : public TempDataHome {};

TEST_F(LibraryCheckTest, ReattachesUnlistedMemoFilesOnceAndLeavesOtherFilesAlone) {
    GameUtils store;
    const std::string documents = Folders::documentsDirectory();
    const std::string take = audiotest::corpusFile("sf_mono8k_s16le_1s.caf");
    // Copies the corpus take under name and returns the path built by Folders::join, the same form
    // that run reports.
    const auto place = [&](const std::string& name) {
        fs::copy_file(take, fs::path(documents) / name);
        return Folders::join(documents, name);
    };

    // A take already listed keeps its one row.
    MemoCellInfo listed;
    listed.setMemoLabel("None");
    listed.setDate("2013_05_04");
    listed.setTime("09:00:00");
    // The file's label part says Home, but the row says None. The file is already listed, so it
    // must not get a second row.
    listed.setFile(place("Home-2013_05_04-09:00:00.caf"));
    store.addCellInfo(&listed);

    const std::string work = place("Work-2013_05_05-14:03:09.caf");
    const std::string workCopy = place("Work-2013_05_05-14:03:09-2.caf");
    // "(null)" is a valid label under the name rule and is reattached like any other.
    const std::string null = place("(null)-2013_06_01-08:30:00.caf");
    // Not named by the rule: left alone.
    for (const char* name : {"notes.caf", "Work-2013_05_05-14:03.caf",
                             "Work-2013_05_05-14:03:09.wav", "Work-2013_05_05-14:03:09-1.caf"})
        place(name);
    // A folder with a rule-following name is not reattached (see expected below).
    fs::create_directory(fs::path(documents) / "Dir-2013_05_05-14:03:09.caf");

    StderrCapture err;
    // value() throws if run reports failure.
    const std::vector<std::string> attached = LibraryCheck::run(store, documents).value();
    const std::string log = err.text();

    // The "-1" copy is absent because the rule refuses a "-1" suffix, as does the wrong extension
    // and the time without seconds.
    EXPECT_EQ(attached, (std::vector<std::string>{work, workCopy, null}));
    // Each new row takes its label, date and time from the file name. The copy suffix is not
    // stored.
    const std::vector<Memo> expected = {
        {"None", "2013_05_04", "09:00:00", listed.file()},
        {"Work", "2013_05_05", "14:03:09", work},
        {"Work", "2013_05_05", "14:03:09", workCopy},
        {"(null)", "2013_06_01", "08:30:00", null},
    };
    EXPECT_EQ(memos(store), expected);
    for (const char* name : {"Work-2013_05_05-14:03:09.caf", "Work-2013_05_05-14:03:09-2.caf",
                             "(null)-2013_06_01-08:30:00.caf"})
        EXPECT_NE(log.find(std::string("Re-attached ") + name + " as a memo"), std::string::npos)
            << log;
    // Neither the database file nor files off the rule are mentioned in the log.
    EXPECT_EQ(log.find("datas.sqlite"), std::string::npos) << log;
    EXPECT_EQ(log.find("notes.caf"), std::string::npos) << log;

    // A second launch finds every memo file listed.
    EXPECT_TRUE(LibraryCheck::run(store, documents).value().empty());
    EXPECT_EQ(memos(store), expected);
    // The database still sits in the documents folder as a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::path(documents) / "datas.sqlite"));
}

// Another program holding the database (BEGIN EXCLUSIVE, as the sqlite3 shell or a backup tool
// may) at launch: nothing reads the failure as an empty list, so no memo gets a second row and
// no id is given twice; once it lets go, the check runs as usual.
TEST_F(LibraryCheckTest, ADatabaseHeldElsewhereIsWaitedForNeverReadAsEmpty) {
    const std::string documents = Folders::documentsDirectory();
    const std::string take = audiotest::corpusFile("sf_mono8k_s16le_1s.caf");
    std::string database;
    {
        // The inner scope ends this store before the other connection takes its lock.
        GameUtils first;
        database = first.databasePath();
        fs::copy_file(take, fs::path(documents) / "Work-2013_05_05-14:03:09.caf");
        MemoCellInfo memo;
        memo.setMemoLabel("Work");
        memo.setDate("2013_05_05");
        memo.setTime("14:03:09");
        memo.setFile(Folders::join(documents, "Work-2013_05_05-14:03:09.caf"));
        ASSERT_TRUE(first.addCellInfo(&memo));
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &other), SQLITE_OK);
    // An exclusive transaction here keeps the store below from reading or writing until the
    // ROLLBACK.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    StderrCapture err;
    const auto start = std::chrono::steady_clock::now();
    GameUtils store;
    // While locked, every read must report failure rather than an empty result, which would
    // otherwise let run reattach the listed memo a second time.
    EXPECT_TRUE(store.heldElsewhere());
    EXPECT_FALSE(LibraryCheck::run(store, documents).has_value());
    EXPECT_FALSE(MemoLibrary::memos(store).has_value());
    EXPECT_FALSE(MemoLibrary::labelNames(store).has_value());
    MemoCellInfo blocked;
    blocked.setFile(Folders::join(documents, "x.caf"));
    EXPECT_FALSE(store.addCellInfo(&blocked));
    EXPECT_NE(store.lastError(), "");
    // finishOpening fails quickly while the lock is held and succeeds once it is released.
    EXPECT_FALSE(store.finishOpening());
    // Nothing waited for the lock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(store.finishOpening());
    EXPECT_FALSE(store.heldElsewhere());
    // After the lock is gone, the one listed memo is still found, so nothing new is attached.
    EXPECT_TRUE(LibraryCheck::run(store, documents).value().empty());
    ASSERT_EQ(memos(store).size(), 1u);
    EXPECT_EQ(MemoLibrary::memos(store).value().size(), 1u);
    MemoCellInfo next;
    next.setFile(Folders::join(documents, "y.caf"));
    ASSERT_TRUE(store.addCellInfo(&next));
    // The existing row holds id 1, so id 2 shows that no id was handed out during the lock.
    EXPECT_EQ(next.index(), 2);
}

// Rows that name one file (left by an older version): deleting one keeps the file for the
// other; deleting the last one deletes it.
TEST_F(LibraryCheckTest, ADeleteKeepsAFileAnotherRowStillNames) {
    GameUtils store;
    const std::string documents = Folders::documentsDirectory();
    const std::string file = Folders::join(documents, "Work-2013_05_05-14:03:09.caf");
    fs::copy_file(audiotest::corpusFile("sf_mono8k_s16le_1s.caf"), file);
    MemoCellInfo first, second;
    // Both rows name the same file. Label, date and time are left unset.
    for (MemoCellInfo* memo : {&first, &second}) {
        memo->setFile(file);
        ASSERT_TRUE(store.addCellInfo(memo));
    }
    // The first removal keeps the file because the second row still names it.
    store.removeCellInfo(first);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(memos(store).size(), 1u);
    store.removeCellInfo(second);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(memos(store).empty());
}
