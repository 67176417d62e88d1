/*
 * Builds MemoCellInfo and LabelInfo records from the row maps gDataManager returns, and fills
 * whole lists with them. fillMemoList and fillLabelList empty the list, run the query, reserve
 * room for every row and move each row into memoFromRow or labelFromRow. Those read columns
 * through two helpers that give 0 or empty text when a column is absent or holds another type.
 */
#include "RecordLists.h"

#include <cstdint>

namespace tavrel {

namespace {

// Ids are read as unsigned 32-bit values and kept in the records' signed fields.
std::int32_t numberField(const RowMap& row, const char* column) {
    const auto it = row.find(column);
    if (it == row.end())
        return 0;
    const auto* number = std::get_if<std::int64_t>(&it->second);
    if (number == nullptr)
        return 0;
    // Going through uint32_t keeps the low 32 bits, so 4294967295 becomes -1 and 4294967296
    // becomes 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*number));
}

// Moves the text out: the row map is not used again.
std::string takeText(RowMap& row, const char* column) {
    const auto it = row.find(column);
    if (it == row.end())
        return {};
    auto* text = std::get_if<std::string>(&it->second);
    // A column that holds anything other than text gives empty text, the same as an absent one.
    return text != nullptr ? std::move(*text) : std::string();
}

} // namespace

std::shared_ptr<MemoCellInfo> RecordLists::memoFromRow(RowMap row) {
    auto info = std::make_shared<MemoCellInfo>();
    info->setIndex(numberField(row, "id"));
    info->setDate(takeText(row, "date"));
    info->setTime(takeText(row, "time"));
    info->setMemoLabel(takeText(row, "memoLabel"));
    info->setLength(takeText(row, "length"));
    info->setFile(takeText(row, "file"));
    return info;
}

std::shared_ptr<LabelInfo> RecordLists::labelFromRow(RowMap row) {
    auto info = std::make_shared<LabelInfo>();
    info->setIndex(numberField(row, "id"));
    info->setCheck(numberField(row, "checked"));
    info->setLabel(takeText(row, "label"));
    return info;
}

void RecordLists::fillMemoList(MemoCellList& list, const std::string& query,
                               const std::vector<std::string>& params) {
    list.clear();
    if (gDataManager == nullptr)
        return;
    RowMapList rows = gDataManager->getCellInfo(query, params);
    list.reserve(rows.size());
    // The row is moved in, so takeText moves each column's string into the record instead of
    // copying it.
    for (RowMap& row : rows)
        list.push_back(memoFromRow(std::move(row)));
}

void RecordLists::fillLabelList(LabelList& list, const std::string& query) {
    list.clear();
    if (gDataManager == nullptr)
        return;
    RowMapList rows = gDataManager->getLabelInfo(query);
    list.reserve(rows.size());
    for (RowMap& row : rows)
        list.push_back(labelFromRow(std::move(row)));
}

} // namespace tavrel
