#pragma once

#include "DataManage/GameUtils.h"
#include "DataManage/RecordLists.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// The memo library's queries and changes for the screens, the command-line tool and the backup:
// with GameUtils, the only place SQL text lives. A read that fails says so (nothing), never an
// empty list in its place.
class MemoLibrary {
  public:
    // The queries the screens hand to their getCellListFromDB.
    static constexpr const char* kEveryMemo = "SELECT * FROM memoList";
    static constexpr const char* kMemosNewestFirst = "SELECT * FROM memoList ORDER BY id DESC";
    static constexpr const char* kMemosOldestFirst = "SELECT * FROM memoList ORDER BY id ASC";
    static constexpr const char* kMemosOfLabel =
        "SELECT * FROM memoList WHERE memoLabel = ? ORDER BY id DESC";
    static constexpr const char* kAllLabels = "SELECT * FROM labelInfo ORDER BY id ASC";

    // The memos `query` (one of the above) gives; nothing when the read failed.
    static std::optional<MemoCellList> memos(GameUtils& store, const char* query = kEveryMemo,
                                             const std::vector<std::string>& params = {});
    static std::shared_ptr<MemoCellInfo> memoWithId(GameUtils& store, std::int32_t id);
    // The labels' names, oldest first; nothing when the read failed.
    static std::optional<std::vector<std::string>> labelNames(GameUtils& store);
    // No label is checked afterwards; false when the change failed.
    static bool uncheckAllLabels(GameUtils& store);

    // Several changes as one: all of them or, after a crash, none.
    static void beginChange(GameUtils& store);
    static void commitChange(GameUtils& store);
    // Removes a memo's row only (its file is the caller's to keep or move); false on failure.
    static bool removeRow(GameUtils& store, std::int32_t id);
};

} // namespace tavrel
