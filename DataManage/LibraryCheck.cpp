/*
 * Puts back memo files that the memo list no longer names. It reads every file column from the
 * store, keeping only the base names. It then scans the folder for regular files whose names parse
 * under the memo naming rule and match no listed name, sorts them oldest first, and inserts a row
 * for each through the store. A failed read of the list ends the run before the folder is scanned.
 */
#include "LibraryCheck.h"

#include "GameUtils.h"
#include "MemoFileName.h"
#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <tuple>

namespace tavrel {

namespace fs = std::filesystem;

std::optional<std::vector<std::string>> LibraryCheck::run(GameUtils& store,
                                                          const std::string& folder) {
    // Rows are matched by file name, so a row written under another home path still counts.
    std::set<std::string> listed;
    const RowMapList rows = store.getCellInfo("SELECT file FROM memoList");
    // lastError() is checked, not the row count, because a failed query also returns no rows.
    if (!store.lastError().empty()) {
        platformLogAt(tavrel::LogLevel::Warning, "Library check: the memo list cannot be read (%s)",
                      store.lastError().c_str());
        return std::nullopt;
    }
    for (const RowMap& row : rows) {
        const auto it = row.find("file");
        // RowMap leaves out null file columns and the check skips integer ones, so such rows match
        // no file.
        if (it != row.end() && std::holds_alternative<std::string>(it->second))
            listed.insert(fs::path(std::get<std::string>(it->second)).filename().string());
    }

    struct Orphan {
        MemoFileName parsed;
        std::string name;
    };
    std::vector<Orphan> orphans;
    std::error_code error;
    // The error_code overload leaves the loop empty and sets error when the folder cannot be
    // opened; that error is logged after the loop.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError))
            continue;
        const std::string name = entry.path().filename().string();
        std::optional<MemoFileName> parsed = MemoFileName::parse(name);
        if (parsed && listed.count(name) == 0)
            orphans.push_back({*parsed, name});
    }
    if (error)
        platformLogAt(tavrel::LogLevel::Warning, "Library check could not read %s: %s",
                      folder.c_str(), error.message().c_str());

    // Oldest first, so ids follow the order the takes were made.
    std::sort(orphans.begin(), orphans.end(), [](const Orphan& x, const Orphan& y) {
        const MemoFileName& a = x.parsed;
        const MemoFileName& b = y.parsed;
        // x.name breaks ties between takes with the same date, time and copy but different labels,
        // so the order is fully fixed.
        return std::tie(a.date, a.time, a.copy, x.name) < std::tie(b.date, b.time, b.copy, y.name);
    });

    std::vector<std::string> attached;
    for (const Orphan& found : orphans) {
        const MemoFileName& orphan = found.parsed;
        const std::string& name = found.name;
        const std::string path = Folders::join(folder, name);
        MemoCellInfo info;
        info.setMemoLabel(orphan.label);
        info.setDate(orphan.date);
        info.setTime(orphan.time);
        info.setFile(path);
        store.addCellInfo(&info);
        // A failed insert is logged by the store; only a row that now exists is re-attached.
        if (store.getCellInfo("SELECT id FROM memoList WHERE file = ?", {path}).empty())
            continue;
        platformLog("Re-attached %s as a memo", name.c_str());
        attached.push_back(path);
    }
    return attached;
}

} // namespace tavrel
