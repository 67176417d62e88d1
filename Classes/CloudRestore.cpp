#include "CloudRestore.h"

#include "DataManage/GameUtils.h"
#include "DataManage/MemoFileName.h"
#include "DataManage/RecordLists.h"
#include "platform/files/Folders.h"
#include "platform/files/Trash.h"
#include "platform/log/PlatformLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace tavrel {

namespace {

// Date and time texts of the filing rule for a moment in local time.
std::pair<std::string, std::string> dateAndTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char date[16];
    char time[16];
    std::strftime(date, sizeof date, "%Y_%m_%d", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    return {date, time};
}

} // namespace

std::string CloudRestore::stagingDirectory() {
    return Folders::join(Folders::dataHome(), "restore-staging");
}

void CloudRestore::discardStaging() {
    std::error_code ec;
    fs::remove_all(stagingDirectory(), ec);
}

CloudRestore::Fetched CloudRestore::fetchAll(CloudDocuments& container,
                                             const std::vector<CloudDocuments::Entry>& files,
                                             const std::function<void(const Progress&)>& progress,
                                             const std::atomic<bool>* stop) {
    Fetched fetched;
    discardStaging(); // what an earlier restore cut short left
    const std::string staging = stagingDirectory();
    std::error_code ec;
    fs::create_directories(staging, ec);
    Progress now;
    now.filesTotal = files.size();
    for (const CloudDocuments::Entry& file : files)
        now.bytesTotal += file.size;
    for (const CloudDocuments::Entry& file : files) {
        if (stop != nullptr && stop->load()) {
            fetched.failed.emplace_back(file.name, "the restore was stopped");
            continue;
        }
        const std::uint64_t before = now.bytesDone;
        std::string error;
        // A name that could leave the staging folder is not a memo copy of ours.
        const bool safe = !file.name.empty() && file.name.find('/') == std::string::npos &&
                          file.name != "." && file.name != "..";
        const bool ok = safe && container.fetch(
                                    file.name, Folders::join(staging, file.name),
                                    [&](std::uint64_t bytes) {
                                        now.bytesDone = before + bytes;
                                        if (progress)
                                            progress(now);
                                    },
                                    &error);
        if (!ok) {
            if (!safe)
                error = "not a file name";
            platformLog("Error %s starting to download item at %s", error.c_str(),
                        (container.describe() + "/Documents/" + file.name).c_str());
            fetched.failed.emplace_back(file.name, error);
        } else {
            if (file.modified > 0) {
                // Keeps the copy's own time, which dates a name that carries none.
                const timespec times[2] = {{file.modified, 0}, {file.modified, 0}};
                ::utimensat(AT_FDCWD, Folders::join(staging, file.name).c_str(), times, 0);
            }
            fetched.names.push_back(file.name);
        }
        now.bytesDone = before + file.size;
        ++now.filesDone;
        if (progress)
            progress(now);
    }
    // Not synced: the library's old files go to the Trash, not away, and every restored file
    // is still in the container, so a power cut loses nothing that cannot be had again.
    return fetched;
}

int CloudRestore::replaceLibrary(GameUtils& store, const std::string& documents,
                                 const std::vector<std::string>& names) {
    const std::string staging = stagingDirectory();
    // The rows change in one transaction: all of them or, after a crash, none.
    store.sqlExecute("BEGIN IMMEDIATE");
    // The library's files go to the Trash, not to oblivion; then the rows go.
    MemoCellList current;
    RecordLists::fillMemoList(current, "SELECT * FROM memoList");
    for (const std::shared_ptr<MemoCellInfo>& memo : current) {
        std::error_code ec;
        if (memo->file().empty() || !fs::is_regular_file(memo->file(), ec))
            continue;
        std::string error;
        if (Trash::moveToTrash(memo->file(), &error).empty())
            platformLog("Could not move %s to the Trash: %s", memo->file().c_str(), error.c_str());
    }
    store.removeMemoList();

    Folders::ensureDirectory(documents);
    int filed = 0;
    for (const std::string& name : names) {
        const std::string from = Folders::join(staging, name);
        const std::string to = Folders::join(documents, name);
        std::error_code ec;
        // A file of that name that no memo listed is replaced too, so it goes to the Trash.
        if (fs::exists(fs::symlink_status(to, ec)))
            Trash::moveToTrash(to);
        if (!Folders::moveWithoutReplacing(from, to)) {
            platformLog("Couldn't move file to local storage:%s {error{%s}}", name.c_str(),
                        std::strerror(errno));
            continue;
        }
        MemoCellInfo memo;
        if (const std::optional<MemoFileName> parsed = MemoFileName::parse(name)) {
            memo.setMemoLabel(parsed->label);
            memo.setDate(parsed->date);
            memo.setTime(parsed->time);
        } else {
            struct stat st {};
            const std::time_t when =
                ::stat(to.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
            const auto [date, time] = dateAndTime(when);
            memo.setMemoLabel("None");
            memo.setDate(date);
            memo.setTime(time);
        }
        memo.setFile(to);
        store.addCellInfo(&memo);
        platformLog("moved file to local storage: %s, %s, %s", memo.memoLabel().c_str(),
                    memo.date().c_str(), memo.file().c_str());
        ++filed;
    }
    store.sqlExecute("COMMIT");
    discardStaging();
    return filed;
}

} // namespace tavrel
