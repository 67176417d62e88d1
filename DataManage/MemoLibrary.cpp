/*
 * Wraps data-manager calls in results that tell a failure apart from an empty outcome. List reads
 * return nothing when lastError() is set, and changes return a LibraryChange holding that message,
 * which is empty on success. Each lastError() check comes straight after the store call it judges,
 * because the next store operation replaces the message. Label removal reads all labels, refuses
 * to remove the first, removes the matches and can move the check to the first.
 */
#include "MemoLibrary.h"

#include <algorithm>
#include <functional>

namespace tavrel {

std::optional<MemoCellList> MemoLibrary::memos(GameUtils& store, const char* query,
                                               const std::vector<std::string>& params) {
    RowMapList rows = store.getCellInfo(query, params);
    if (!store.lastError().empty())
        return std::nullopt;
    MemoCellList list;
    list.reserve(rows.size());
    for (RowMap& row : rows)
        list.push_back(RecordLists::memoFromRow(std::move(row)));
    return list;
}

std::shared_ptr<MemoCellInfo> MemoLibrary::memoWithId(GameUtils& store, std::int32_t id) {
    RowMapList rows =
        store.getCellInfo("SELECT * FROM memoList WHERE id = ?", {std::to_string(id)});
    // A failed query and a missing id both give nullptr; callers that must tell them apart check
    // lastError().
    return rows.empty() ? nullptr : RecordLists::memoFromRow(std::move(rows.front()));
}

std::optional<std::vector<std::string>> MemoLibrary::labelNames(GameUtils& store) {
    const RowMapList rows = store.getLabelInfo(kAllLabels);
    if (!store.lastError().empty())
        return std::nullopt;
    std::vector<std::string> names;
    for (const RowMap& row : rows) {
        const auto text = row.find("label");
        // Null or numeric label cells are skipped, so there can be fewer names than rows.
        if (text != row.end() && std::holds_alternative<std::string>(text->second))
            names.push_back(std::get<std::string>(text->second));
    }
    return names;
}

bool MemoLibrary::uncheckAllLabels(GameUtils& store) {
    store.sqlExecute("UPDATE labelInfo SET checked = 0");
    return store.lastError().empty();
}

void MemoLibrary::beginChange(GameUtils& store) {
    // BEGIN IMMEDIATE takes the write lock at once, so a held database fails here, not at the
    // first write; commitChange ends the transaction.
    store.sqlExecute("BEGIN IMMEDIATE");
}

void MemoLibrary::commitChange(GameUtils& store) {
    store.sqlExecute("COMMIT");
}

bool MemoLibrary::removeRow(GameUtils& store, std::int32_t id) {
    // Unlike deleteMemo, this deletes only the row and leaves the audio file it named in place.
    store.sqlExecute("DELETE FROM memoList WHERE id = " + std::to_string(id));
    return store.lastError().empty();
}

namespace {
LibraryChange outcome(GameUtils& store) {
    // Wraps the last store message; an empty one means that operation succeeded.
    return LibraryChange{store.lastError()};
}
} // namespace

LibraryChange MemoLibrary::deleteMemo(GameUtils& store, const MemoCellInfo& memo) {
    store.removeCellInfo(memo);
    return outcome(store);
}

LibraryChange MemoLibrary::relabelMemo(GameUtils& store, std::int32_t id,
                                       const std::string& label) {
    store.replaceMemoLabel(label, id);
    return outcome(store);
}

LibraryChange MemoLibrary::addLabel(GameUtils& store, const std::string& name) {
    LabelInfo info;
    info.setLabel(name);
    info.setCheck(0);
    store.addLabelInfo(&info);
    return outcome(store);
}

bool MemoLibrary::hasLabel(GameUtils& store, const std::string& name) {
    const auto names = labelNames(store);
    return names && std::find(names->begin(), names->end(), name) != names->end();
}

LibraryChange MemoLibrary::ensureDefaultLabel(GameUtils& store) {
    const std::optional<std::vector<std::string>> names = labelNames(store);
    if (!names)
        return outcome(store);
    // "None" is added, checked, only when the table holds no label at all; any existing label
    // leaves the table as it is.
    if (!names->empty())
        return {};
    LabelInfo none;
    none.setLabel("None");
    none.setCheck(1);
    store.addLabelInfo(&none);
    return outcome(store);
}

LibraryChange MemoLibrary::checkLabel(GameUtils& store, const std::string& name) {
    store.replaceLabel(name);
    return outcome(store);
}

LibraryChange MemoLibrary::checkLabel(GameUtils& store, const LabelInfo& label) {
    store.replaceLabelInfo(label);
    return outcome(store);
}

namespace {
// Removes the labels `chosen` picks; none of them may be the first (default) one.
LibraryChange removeLabels(GameUtils& store, const std::string& name, MemoLibrary::WhenChecked then,
                           const std::function<bool(const LabelInfo&)>& chosen) {
    const RowMapList rows = store.getLabelInfo(MemoLibrary::kAllLabels);
    if (!store.lastError().empty())
        return outcome(store);
    LabelList labels;
    for (RowMap row : rows)
        labels.push_back(RecordLists::labelFromRow(std::move(row)));
    // labels.front() stands for the default label; on an empty table nothing is protected, and the
    // search below then reports the name as missing.
    if (!labels.empty() && chosen(*labels.front()))
        return LibraryChange{"\"" + name + "\" is the default label and cannot be removed"};
    bool found = false;
    bool wasChecked = false;
    for (const auto& label : labels) {
        if (!chosen(*label))
            continue;
        found = true;
        // Several rows can match one name; the check moves if any of them was checked.
        wasChecked = wasChecked || label->check() == 1;
        store.removeLabelInfo(*label);
        // Stops at the first failed removal; labels removed before it stay removed.
        if (!store.lastError().empty())
            return outcome(store);
    }
    if (!found)
        return LibraryChange{"no label is named \"" + name + "\""};
    if (wasChecked && then == MemoLibrary::WhenChecked::CheckDefault)
        return MemoLibrary::checkLabel(store, labels.front()->label());
    return {};
}
} // namespace

LibraryChange MemoLibrary::removeLabel(GameUtils& store, const std::string& name,
                                       WhenChecked then) {
    // Matches by name, so every label with that name is removed.
    return removeLabels(store, name, then,
                        [&](const LabelInfo& label) { return label.label() == name; });
}

LibraryChange MemoLibrary::removeLabel(GameUtils& store, const LabelInfo& label, WhenChecked then) {
    const std::int32_t id = label.index();
    // Matches by index, so only that one row is removed even when names repeat.
    return removeLabels(store, label.label(), then,
                        [id](const LabelInfo& row) { return row.index() == id; });
}

} // namespace tavrel
