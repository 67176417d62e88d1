#include "MemoLibrary.h"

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
    return rows.empty() ? nullptr : RecordLists::memoFromRow(std::move(rows.front()));
}

std::optional<std::vector<std::string>> MemoLibrary::labelNames(GameUtils& store) {
    const RowMapList rows = store.getLabelInfo(kAllLabels);
    if (!store.lastError().empty())
        return std::nullopt;
    std::vector<std::string> names;
    for (const RowMap& row : rows) {
        const auto text = row.find("label");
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
    store.sqlExecute("BEGIN IMMEDIATE");
}

void MemoLibrary::commitChange(GameUtils& store) {
    store.sqlExecute("COMMIT");
}

bool MemoLibrary::removeRow(GameUtils& store, std::int32_t id) {
    store.sqlExecute("DELETE FROM memoList WHERE id = " + std::to_string(id));
    return store.lastError().empty();
}

} // namespace tavrel
