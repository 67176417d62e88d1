#pragma once

#include "DataManage/GameUtils.h"
#include "DataManage/LabelInfo.h"
#include "DataManage/MemoCellInfo.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrel {

using MemoCellList = std::vector<std::shared_ptr<MemoCellInfo>>;
using LabelList = std::vector<std::shared_ptr<LabelInfo>>;

// Turns row maps from gDataManager into records. Every screen's getCellListFromDB calls these, so
// all lists are filled the same way: the list is emptied, the query runs, each row becomes a new
// record in the query's order. With no data manager the list just ends up empty.
class RecordLists {
  public:
    static void fillMemoList(MemoCellList& list, const std::string& query,
                             const std::vector<std::string>& params = {});
    static void fillLabelList(LabelList& list, const std::string& query);

    // A missing "id"/"checked" gives 0; a missing text column leaves that field empty.
    static std::shared_ptr<MemoCellInfo> memoFromRow(RowMap row);
    static std::shared_ptr<LabelInfo> labelFromRow(RowMap row);
};

} // namespace tavrel
