#pragma once

#include "DataManage/GameUtils.h"
#include "DataManage/RecordLists.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// What a change to the library came to: done, or why not in one plain phrase.
struct [[nodiscard]] LibraryChange {
    std::string error;

    bool done() const { return error.empty(); }
    explicit operator bool() const { return done(); }
};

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
    // kMemosOfLabel's memos in the order the table holds them, which SQLite reads unsorted.
    static constexpr const char* kMemosOfLabelAsStored =
        "SELECT * FROM memoList WHERE memoLabel = ?";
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

    // The library's use cases, one definition each for the screens and the command-line tool.
    // Deleting a memo removes its row, then its file unless another row names it; its cloud
    // copy is the backup's to remove (CloudCopies::removeCopyOfDeleted), with what
    // CloudCopies::describe read before the deletion.
    static LibraryChange deleteMemo(GameUtils& store, const MemoCellInfo& memo);
    static LibraryChange relabelMemo(GameUtils& store, std::int32_t id, const std::string& label);
    // Taken as given: blanks and repeated names are the user's choice.
    static LibraryChange addLabel(GameUtils& store, const std::string& name);
    static bool hasLabel(GameUtils& store, const std::string& name);
    // With no labels at all, the built-in "None" is added, checked, as a new library has it.
    static LibraryChange ensureDefaultLabel(GameUtils& store);
    // The label that names new takes from now on.
    static LibraryChange checkLabel(GameUtils& store, const std::string& name);
    static LibraryChange checkLabel(GameUtils& store, const LabelInfo& label);
    // What removing the checked label leaves: no label checked (the label screen, where the
    // user picks the next one; new takes are named "(null)" meanwhile), or the default one.
    enum class WhenChecked { LeaveNoneChecked, CheckDefault };
    // Every label of that name goes, except the first label of the table (the default one,
    // refused). Memos keep their label text.
    static LibraryChange removeLabel(GameUtils& store, const std::string& name, WhenChecked then);
    // The same for one row of the label list (names may repeat there).
    static LibraryChange removeLabel(GameUtils& store, const LabelInfo& label, WhenChecked then);
};

} // namespace tavrel
