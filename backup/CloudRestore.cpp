#include "CloudRestore.h"

#include "CloudCopies.h"

#include "DataManage/GameUtils.h"
#include "DataManage/MemoFileName.h"
#include "DataManage/MemoLibrary.h"
#include "DataManage/RecordLists.h"
#include "platform/files/Folders.h"
#include "platform/files/Trash.h"
#include "platform/log/PlatformLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

std::atomic<bool> gUnderWay{false};
constexpr const char kStagingPrefix[] = "restore-staging";

// Staging folders left by a restore that a crash or a kill cut short. Only called while no
// restore runs here, and the data folder's lock keeps other programs out.
void discardStaleStaging() {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(Folders::dataHome(), ec)) {
        if (entry.path().filename().string().rfind(kStagingPrefix, 0) == 0)
            fs::remove_all(entry.path(), ec);
    }
}

// The label a restored name's label part stands for: a label of the table whose file name
// form it is ("a/b" is filed as "a_b"), else the part itself.
std::string labelFor(const std::string& part, const std::vector<std::string>& labels) {
    if (std::find(labels.begin(), labels.end(), part) != labels.end())
        return part;
    for (const std::string& label : labels)
        if (MemoFileName::safeLabel(label, label.size()) == part)
            return label;
    return part;
}

// Where a staged file goes in `documents`: its own name, or the next free one of its family.
std::string freeLocalPath(const std::string& documents, const std::string& name) {
    for (int n = 1;; ++n) {
        const std::string candidate =
            Folders::join(documents, n == 1 ? name : CloudCopies::nameVariant(name, n));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
}

} // namespace

CloudRestore::Session::~Session() {
    std::error_code ec;
    if (!staging_.empty())
        fs::remove_all(staging_, ec);
    gUnderWay.store(false);
}

bool CloudRestore::isUnderWay() {
    return gUnderWay.load();
}

Outcome<std::unique_ptr<CloudRestore::Session>> CloudRestore::begin(GameUtils& store) {
    using Begun = Outcome<std::unique_ptr<Session>>;
    if (gUnderWay.exchange(true))
        return Begun::failed("a restore is under way");
    std::unique_ptr<Session> session(new Session);
    discardStaleStaging();
    Folders::ensureDirectory(Folders::dataHome());
    std::string pattern =
        Folders::join(Folders::dataHome(), std::string(kStagingPrefix) + "-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        // The session's end frees the slot.
        return Begun::failed("could not make a folder in " + Folders::dataHome() + ": " +
                             std::strerror(errno));
    }
    session->staging_ = pattern;
    for (const std::shared_ptr<MemoCellInfo>& memo :
         MemoLibrary::memos(store).value_or(MemoCellList{}))
        session->before_.emplace(memo->index(), memo->file());
    return session;
}

CloudRestore::Fetched CloudRestore::fetchAll(CloudDocuments& container,
                                             const std::vector<CloudDocuments::Entry>& files,
                                             const Session& session,
                                             const std::function<void(const Progress&)>& progress,
                                             const std::atomic<bool>* stop) {
    Fetched fetched;
    const std::string& staging = session.staging();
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
        // A name that could leave the staging folder is not a memo copy of ours.
        const bool safe = !file.name.empty() && file.name.find('/') == std::string::npos &&
                          file.name != "." && file.name != "..";
        const Outcome<> got = !safe ? Outcome<>::failed("not a file name")
                                    : container.fetch(file.name, Folders::join(staging, file.name),
                                                      [&](std::uint64_t bytes) {
                                                          now.bytesDone = before + bytes;
                                                          if (progress)
                                                              progress(now);
                                                      });
        if (!got) {
            const std::string& error = got.error();
            platformLogAt(tavrel::LogLevel::Error, "Error %s starting to download item at %s",
                          error.c_str(),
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
                                 const Session& session, const std::vector<std::string>& names) {
    // The rows change in one transaction: all of them or, after a crash, none.
    MemoLibrary::beginChange(store);
    // The library as it was when the restore started goes to the Trash, not to oblivion; a
    // memo filed while the copies were fetched stays. A file the Trash refuses keeps its memo.
    for (const std::shared_ptr<MemoCellInfo>& memo :
         MemoLibrary::memos(store).value_or(MemoCellList{})) {
        if (session.before_.count({memo->index(), memo->file()}) == 0)
            continue;
        std::error_code ec;
        if (!memo->file().empty() && fs::is_regular_file(memo->file(), ec)) {
            std::string error;
            if (Trash::moveToTrash(memo->file(), &error).empty()) {
                platformLogAt(tavrel::LogLevel::Warning,
                              "Could not move %s to the Trash: %s; the memo stays",
                              memo->file().c_str(), error.c_str());
                continue;
            }
        }
        MemoLibrary::removeRow(store, memo->index());
    }
    const int filed = fileStaged(store, documents, session, names);
    MemoLibrary::commitChange(store);
    return filed;
}

int CloudRestore::addToLibrary(GameUtils& store, const std::string& documents,
                               const Session& session, const std::vector<std::string>& names) {
    MemoLibrary::beginChange(store);
    const int filed = fileStaged(store, documents, session, names);
    MemoLibrary::commitChange(store);
    return filed;
}

int CloudRestore::fileStaged(GameUtils& store, const std::string& documents, const Session& session,
                             const std::vector<std::string>& names) {
    Folders::ensureDirectory(documents);
    std::vector<std::string> labels =
        MemoLibrary::labelNames(store).value_or(std::vector<std::string>{});
    int filed = 0;
    for (const std::string& name : names) {
        const std::string from = Folders::join(session.staging(), name);
        const std::string to = freeLocalPath(documents, name);
        if (!Folders::moveWithoutReplacing(from, to)) {
            platformLogAt(tavrel::LogLevel::Warning,
                          "Couldn't move file to local storage:%s {error{%s}}", name.c_str(),
                          std::strerror(errno));
            continue;
        }
        MemoCellInfo memo;
        if (const std::optional<MemoFileName> parsed = MemoFileName::parse(name)) {
            memo.setMemoLabel(labelFor(parsed->label, labels));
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
        // A label the table lacks becomes one, so the memo's group can be picked. With no
        // labels at all, the built-in "None" comes first, checked, as the label screen makes it.
        if (labels.empty() && MemoLibrary::ensureDefaultLabel(store))
            labels.push_back("None");
        if (std::find(labels.begin(), labels.end(), memo.memoLabel()) == labels.end() &&
            MemoLibrary::addLabel(store, memo.memoLabel()))
            labels.push_back(memo.memoLabel());
    }
    return filed;
}

} // namespace tavrel
