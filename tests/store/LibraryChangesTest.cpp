/*
 * Exercises MemoLibrary's changes to the store: deleting memos, adding, checking and removing
 * labels, and relabelling, all against the store_ that TempStore provides. Memos are built through
 * addMemo, which writes a small file into the documents folder and inserts a matching row. State
 * is read back through MemoLibrary and RecordLists. Every change returns a LibraryChange whose
 * done() and error are checked. The last test closes the store to show that failing changes report
 * an error and leave rows and files as they were.
 */
#include "DataManage/MemoLibrary.h"
#include "TempStore.h"
#include "platform/files/Folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tavrel;
namespace fs = std::filesystem;

using Then = MemoLibrary::WhenChecked;

class LibraryChangesTest : public TempStore {
  protected:
    // Writes a real file so deletion can be seen on disk, inserts a row with a fixed date and
    // time, and returns the memo as read back by its index, so the result holds what the store
    // kept rather than the local info. A failed insert is reported but does not stop the test.
    std::shared_ptr<MemoCellInfo> addMemo(const std::string& label, const std::string& name) {
        const std::string file = Folders::documentsDirectory() + "/" + name;
        std::ofstream(file) << "take";
        MemoCellInfo info;
        info.setDate("2013_05_01");
        info.setTime("14:03:00");
        info.setMemoLabel(label);
        info.setFile(file);
        EXPECT_TRUE(store_->addCellInfo(&info));
        // index() is read after addCellInfo, so this relies on the insert filling in the new row's
        // index.
        return MemoLibrary::memoWithId(*store_, info.index());
    }

    // Each label's name and whether it is checked, oldest first.
    std::vector<std::pair<std::string, int>> labels() {
        std::vector<std::pair<std::string, int>> out;
        LabelList list;
        RecordLists::fillLabelList(list, MemoLibrary::kAllLabels);
        for (const auto& label : list)
            out.emplace_back(label->label(), label->check());
        return out;
    }
};

TEST_F(LibraryChangesTest, DeletingAMemoTakesItsRowAndFileButAFileAnotherRowNamesStays) {
    auto kept = addMemo("None", "a.caf");
    auto gone = addMemo("Work", "b.caf");
    auto twin = addMemo("Work", "c.caf");
    // Points gone's row at twin's file, so two rows now name c.caf, and b.caf stays on disk with
    // no row.
    store_->sqlExecute("UPDATE memoList SET file = '" + twin->file() +
                       "' WHERE id = " + std::to_string(gone->index()));
    // Reread so that gone->file() is the shared c.caf and not b.caf.
    gone = MemoLibrary::memoWithId(*store_, gone->index());

    EXPECT_TRUE(MemoLibrary::deleteMemo(*store_, *gone).done());
    EXPECT_EQ(MemoLibrary::memoWithId(*store_, gone->index()), nullptr);
    // Deleting gone removes its row but must keep c.caf, because twin's row still names it.
    EXPECT_TRUE(fs::exists(twin->file())) << "another memo still names it";

    EXPECT_TRUE(MemoLibrary::deleteMemo(*store_, *kept).done());
    // a.caf is named by no other row, so it goes with its row.
    EXPECT_FALSE(fs::exists(kept->file()));
    // Only twin's row is left.
    EXPECT_EQ(MemoLibrary::memos(*store_)->size(), 1u);
}

TEST_F(LibraryChangesTest, LabelsAreAddedCheckedAndRemovedAsTheScreensAndTheToolExpect) {
    ASSERT_TRUE(MemoLibrary::addLabel(*store_, "Work").done());
    ASSERT_TRUE(MemoLibrary::addLabel(*store_, "Work").done()); // repeated names are allowed
    ASSERT_TRUE(MemoLibrary::addLabel(*store_, "Home").done());
    EXPECT_TRUE(MemoLibrary::hasLabel(*store_, "Home"));
    // Label lookup is case-sensitive.
    EXPECT_FALSE(MemoLibrary::hasLabel(*store_, "home"));

    ASSERT_TRUE(MemoLibrary::checkLabel(*store_, "Home").done());
    using Labels = std::vector<std::pair<std::string, int>>;
    // "None" is listed first without ever being added, and checking Home leaves every other label
    // at 0.
    EXPECT_EQ(labels(), (Labels{{"None", 0}, {"Work", 0}, {"Work", 0}, {"Home", 1}}));

    // One row of a repeated name goes by itself.
    LabelList rows;
    RecordLists::fillLabelList(rows, MemoLibrary::kAllLabels);
    // Removing by row object takes only rows[1], the first "Work", and leaves its twin.
    ASSERT_TRUE(MemoLibrary::removeLabel(*store_, *rows[1], Then::LeaveNoneChecked).done());
    EXPECT_EQ(labels(), (Labels{{"None", 0}, {"Work", 0}, {"Home", 1}}));

    // Removing the checked label leaves none checked, or checks the default one.
    ASSERT_TRUE(MemoLibrary::removeLabel(*store_, "Home", Then::CheckDefault).done());
    // Home was the checked label, so CheckDefault sets "None" to 1.
    EXPECT_EQ(labels(), (Labels{{"None", 1}, {"Work", 0}}));
    ASSERT_TRUE(MemoLibrary::checkLabel(*store_, "Work").done());
    // Work is checked, and LeaveNoneChecked leaves every remaining label at 0.
    ASSERT_TRUE(MemoLibrary::removeLabel(*store_, "Work", Then::LeaveNoneChecked).done());
    EXPECT_EQ(labels(), (Labels{{"None", 0}}));
    ASSERT_TRUE(MemoLibrary::addLabel(*store_, "Work").done());

    const struct {
        const char* name;
        const char* error;
    } refused[] = {
        {"None", "\"None\" is the default label and cannot be removed"},
        {"Talks", "no label is named \"Talks\""},
    };
    for (const auto& c : refused) {
        const LibraryChange change = MemoLibrary::removeLabel(*store_, c.name, Then::CheckDefault);
        EXPECT_FALSE(change.done()) << c.name;
        EXPECT_EQ(change.error, c.error);
    }
    EXPECT_EQ(labels(), (Labels{{"None", 0}, {"Work", 0}}));
}

TEST_F(LibraryChangesTest, RelabellingChangesOneMemoAndAFailureSaysWhy) {
    auto first = addMemo("None", "a.caf");
    auto second = addMemo("None", "b.caf");
    ASSERT_TRUE(MemoLibrary::relabelMemo(*store_, second->index(), "Work").done());
    EXPECT_EQ(MemoLibrary::memoWithId(*store_, second->index())->memoLabel(), "Work");
    EXPECT_EQ(MemoLibrary::memoWithId(*store_, first->index())->memoLabel(), "None");

    // With the store closed, every change must fail. Relabel must give a non-empty error, and the
    // memo's file must survive the failed delete.
    store_->closeDB();
    const LibraryChange failed = MemoLibrary::relabelMemo(*store_, first->index(), "Work");
    EXPECT_FALSE(failed.done());
    EXPECT_NE(failed.error, "");
    EXPECT_FALSE(MemoLibrary::addLabel(*store_, "Later").done());
    EXPECT_FALSE(MemoLibrary::deleteMemo(*store_, *first).done());
    EXPECT_TRUE(fs::exists(first->file())) << "nothing is deleted while the store is closed";
}
