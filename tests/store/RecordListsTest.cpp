/*
 * Checks how RecordLists fills memo and label lists from SQL run against the fresh store that the
 * fixture installs as gDataManager. Each test first writes rows through the store, then compares
 * the filled list against them: the order the query gives, every memo column, columns the query
 * leaves out or that hold null, queries that find nothing or fail, and a missing store. A filled
 * list holds only the rows of the last query, whatever it held before.
 */
#include "DataManage/RecordLists.h"
#include "TempStore.h"

#include <gtest/gtest.h>

using namespace tavrel;

class RecordListsTest : public TempStore {
  protected:
    // One digit in `file` fills all three derived fields: "3" gives date "2013_05_03", time
    // "14:03:03" and file "/docs/3.caf". A longer value would break that date and time shape.
    void addMemo(const std::string& label, const std::string& file) {
        MemoCellInfo info;
        info.setDate("2013_05_0" + file);
        info.setTime("14:03:0" + file);
        info.setMemoLabel(label);
        info.setFile("/docs/" + file + ".caf");
        store_->addCellInfo(&info);
    }
};

TEST_F(RecordListsTest, MemosKeepTheQueryOrderAndEveryColumn) {
    addMemo("None", "1");
    addMemo("Work", "2");
    addMemo("Work", "3");

    MemoCellList list{std::make_shared<MemoCellInfo>()}; // stale content goes
    RecordLists::fillMemoList(list, "SELECT * FROM memoList ORDER BY id DESC");
    ASSERT_EQ(list.size(), 3u);
    // The store numbers the three memos 1, 2 and 3 in insertion order, so "ORDER BY id DESC" puts
    // id 3 first and id 1 last.
    EXPECT_EQ(list[0]->index(), 3);
    EXPECT_EQ(list[2]->index(), 1);
    const MemoCellInfo& newest = *list[0];
    EXPECT_EQ(newest.seq(), 1);
    EXPECT_EQ(newest.date(), "2013_05_03");
    EXPECT_EQ(newest.time(), "14:03:03");
    EXPECT_EQ(newest.memoLabel(), "Work");
    // addMemo never sets a length, yet the stored row reads back as "0". Compare the empty text
    // for a null length in the next test.
    EXPECT_EQ(newest.length(), "0");
    EXPECT_EQ(newest.file(), "/docs/3.caf");

    // The bound "Work" takes the place of the ?, which leaves only ids 3 and 2, still newest
    // first.
    RecordLists::fillMemoList(list, "SELECT * FROM memoList WHERE memoLabel = ? ORDER BY id DESC",
                              {"Work"});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->index(), 3);
    EXPECT_EQ(list[1]->index(), 2);
}

TEST_F(RecordListsTest, MissingColumnsGiveZeroOrNoText) {
    addMemo("Work", "1");
    // This row has only an id and a date, so every other column is null.
    store_->sqlExecute("INSERT INTO memoList(id, date) VALUES(2, '2013_05_07')");

    MemoCellList list;
    // The query selects only date and memoLabel, and ordering by date puts "2013_05_01" (the Work
    // memo) before "2013_05_07".
    RecordLists::fillMemoList(list, "SELECT date, memoLabel FROM memoList ORDER BY date");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->index(), 0); // no "id" in the row
    EXPECT_EQ(list[0]->memoLabel(), "Work");
    EXPECT_EQ(list[1]->memoLabel(), ""); // null: not the record's default label
    EXPECT_EQ(list[1]->length(), "");
    EXPECT_EQ(list[1]->date(), "2013_05_07");
}

TEST_F(RecordListsTest, EmptyOrFailedQueriesLeaveAnEmptyList) {
    addMemo("None", "1");
    MemoCellList list;
    RecordLists::fillMemoList(list, "SELECT * FROM memoList");
    ASSERT_EQ(list.size(), 1u);

    // A good query refills the list before each case, so the check shows that a query with no rows
    // and a query on a table that does not exist both clear it.
    for (const char* query : {"SELECT * FROM memoList WHERE id > 5", "SELECT * FROM nowhere"}) {
        RecordLists::fillMemoList(list, "SELECT * FROM memoList");
        RecordLists::fillMemoList(list, query);
        EXPECT_TRUE(list.empty()) << query;
    }

    // With no store installed, the fill still leaves the list empty.
    gDataManager = nullptr;
    RecordLists::fillMemoList(list, "SELECT * FROM memoList");
    EXPECT_TRUE(list.empty());
}

TEST_F(RecordListsTest, LabelsCarryIdCheckAndName) {
    LabelInfo work;
    work.setLabel("Work");
    store_->addLabelInfo(&work);
    // A fresh store already holds "None" with id 1, so "Work" becomes id 2.
    store_->replaceLabelInfo(work);

    LabelList list;
    RecordLists::fillLabelList(list, "SELECT * FROM labelInfo ORDER BY id ASC");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->index(), 1);
    EXPECT_EQ(list[0]->label(), "None");
    EXPECT_EQ(list[0]->check(), 0);
    EXPECT_EQ(list[1]->index(), 2);
    EXPECT_EQ(list[1]->label(), "Work");
    EXPECT_EQ(list[1]->check(), 1);

    // No label has checked = 7; the empty result clears the two entries read above.
    RecordLists::fillLabelList(list, "SELECT * FROM labelInfo WHERE checked = 7");
    EXPECT_TRUE(list.empty());
}
