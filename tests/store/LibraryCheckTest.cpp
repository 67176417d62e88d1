#include "DataManage/LibraryCheck.h"
#include "DataManage/GameUtils.h"
#include "StderrCapture.h"
#include "TempDataHome.h"
#include "TestSupport.h"
#include "platform/files/Folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

struct Memo {
    std::string label, date, time, file;
    bool operator==(const Memo&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Memo& memo) {
    return out << memo.label << " " << memo.date << " " << memo.time << " " << memo.file;
}

std::vector<Memo> memos(GameUtils& store) {
    std::vector<Memo> out;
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
    const auto place = [&](const std::string& name) {
        fs::copy_file(take, fs::path(documents) / name);
        return Folders::join(documents, name);
    };

    // A take already listed keeps its one row.
    MemoCellInfo listed;
    listed.setMemoLabel("None");
    listed.setDate("2013_05_04");
    listed.setTime("09:00:00");
    listed.setFile(place("Home-2013_05_04-09:00:00.caf"));
    store.addCellInfo(&listed);

    const std::string work = place("Work-2013_05_05-14:03:09.caf");
    const std::string workCopy = place("Work-2013_05_05-14:03:09-2.caf");
    const std::string null = place("(null)-2013_06_01-08:30:00.caf");
    // Not named by the rule: left alone.
    for (const char* name : {"notes.caf", "Work-2013_05_05-14:03.caf",
                             "Work-2013_05_05-14:03:09.wav", "Work-2013_05_05-14:03:09-1.caf"})
        place(name);
    fs::create_directory(fs::path(documents) / "Dir-2013_05_05-14:03:09.caf");

    StderrCapture err;
    const std::vector<std::string> attached = LibraryCheck::run(store, documents);
    const std::string log = err.text();

    EXPECT_EQ(attached, (std::vector<std::string>{work, workCopy, null}));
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
    EXPECT_EQ(log.find("datas.sqlite"), std::string::npos) << log;
    EXPECT_EQ(log.find("notes.caf"), std::string::npos) << log;

    // A second launch finds every memo file listed.
    EXPECT_TRUE(LibraryCheck::run(store, documents).empty());
    EXPECT_EQ(memos(store), expected);
    EXPECT_TRUE(fs::is_regular_file(fs::path(documents) / "datas.sqlite"));
}
