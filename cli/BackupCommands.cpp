/*
 * Runs the commands that touch the cloud container: backup, restore and rm. Each one opens the
 * library for writing and builds the container from the settings keys. Backup and restore both
 * catch Ctrl-C so that an interrupted run ends with a summary, and restore fetches every copy
 * before it changes the library. Rm deletes the memo locally first and only then tries the cloud
 * copy.
 */
#include "BackupCommands.h"

#include "ExitStatus.h"
#include "Library.h"
#include "Terminal.h"

#include "DataManage/MemoLibrary.h"
#include "DataManage/RecordLists.h"
#include "backup/BackupLoop.h"
#include "backup/CloudCopies.h"
#include "backup/CloudRestore.h"
#include "platform/clouddocs/CloudDocuments.h"
#include "platform/cloudlocation/CloudLocation.h"
#include "platform/files/Folders.h"
#include "platform/settingsfile/SettingsFile.h"

#include <algorithm>
#include <cstdio>

namespace tavrel::cli {

namespace {

// The library for writing and the container; false after saying why one cannot be had.
bool openBoth(std::unique_ptr<Library>* library, std::unique_ptr<CloudDocuments>* container) {
    *library = Library::open(Library::Access::Write);
    // Without a library the container is never opened; Library::open reports its own failure.
    if (*library == nullptr)
        return false;
    *container = BackupCommands::openContainer();
    // openContainer, not quiet here, has already said why when it returns null.
    return *container != nullptr;
}

// Decimal megabytes to one place: 2,500,000 bytes prints as "2.5 MB".
std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

} // namespace

// Reads the four cloud keys from the settings file and hands them to CloudLocation::open.
std::unique_ptr<CloudDocuments> BackupCommands::openContainer(bool quiet) {
    const SettingsFile settings = SettingsFile::load();
    std::string error;
    CloudLocation::Settings location;
    location.container = settings.string("cloudContainer", "");
    location.user = settings.string("cloudUser", "");
    location.passwordCommand = settings.string("cloudPasswordCommand", "");
    location.caFile = settings.string("cloudCAFile", "");
    std::unique_ptr<CloudDocuments> container = CloudLocation::open(location, &error);
    // An empty error with no container means nothing is configured, so the message points the user
    // at the settings file instead.
    if (container == nullptr && !quiet)
        complain(error.empty() ? "no cloud container is set; set cloudContainer (a folder or a "
                                 "WebDAV address) in " +
                                     SettingsFile::defaultPath()
                               : error);
    return container;
}

int BackupCommands::backup(const CommandLine&) {
    std::unique_ptr<Library> library;
    std::unique_ptr<CloudDocuments> container;
    if (!openBoth(&library, &container))
        return kFailed;
    MemoCellList memos;
    // The memos are sent oldest first, so an interrupted backup has already copied the earliest
    // ones.
    RecordLists::fillMemoList(memos, MemoLibrary::kMemosOldestFirst);
    // Must run before the loop so that the loop can watch Terminal::interrupted and stop between
    // copies.
    Terminal::catchInterrupts();
    // The bar moves with each memo, and Ctrl-C stops between copies.
    const BackupLoop::Result result = BackupLoop::sendAudiofiles(
        memos, container.get(), &Terminal::interrupted(), [](std::size_t done, std::size_t total) {
            // Shows the copy in progress, capped at total: with done 0 of 5 it reads "1 of 5" with
            // an empty bar, and with done 5 it reads "5 of 5".
            Terminal::status("Backing up " + std::to_string(std::min(done + 1, total)) + " of " +
                             std::to_string(total) + " " +
                             Terminal::bar(static_cast<double>(done) / total, 30));
        });
    Terminal::endStatus();
    // The summary is printed even when the run then fails, so partial progress is always reported.
    std::string summary = std::to_string(result.copied) + " copied, " +
                          std::to_string(result.present) + " already there";
    if (result.missing > 0)
        summary += ", " + std::to_string(result.missing) + " without a file";
    if (result.failed > 0)
        summary += ", " + std::to_string(result.failed) + " failed";
    std::printf("%s\n", summary.c_str());
    // A container failure is reported ahead of an interruption, and both exit kFailed.
    if (result.containerFailed) {
        complain("the backup to " + container->describe() + " failed: " + result.error +
                 "; the copies made so far are kept, run backup again later");
        return kFailed;
    }
    if (Terminal::interrupted().load()) {
        complain("interrupted; the copies made so far are kept");
        return kFailed;
    }
    return kOk;
}

int BackupCommands::restore(const CommandLine& line) {
    std::unique_ptr<Library> library;
    std::unique_ptr<CloudDocuments> container;
    if (!openBoth(&library, &container))
        return kFailed;
    const bool merge = line.has("--merge");
    // The restore session is begun before anything is listed or fetched; fetchAll and the library
    // changes below all go through it.
    Outcome<std::unique_ptr<CloudRestore::Session>> begun = CloudRestore::begin(library->store());
    if (!begun) {
        complain("cannot restore: " + begun.error());
        return kFailed;
    }
    const std::unique_ptr<CloudRestore::Session> session = std::move(*begun);
    const Outcome<std::vector<CloudDocuments::Entry>> listed = container->list();
    if (!listed) {
        complain("cannot list the cloud container " + container->describe() + " (" +
                 listed.error() + ")");
        return kFailed;
    }
    std::vector<CloudDocuments::Entry> files;
    // Only names CloudCopies recognises as memo files count; sorting by name gives a fixed order
    // for fetching and for the progress count.
    for (const CloudDocuments::Entry& entry : *listed)
        if (CloudCopies::isMemoFile(entry.name))
            files.push_back(entry);
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    // An empty container is refused, so a replace can never empty the library.
    if (files.empty()) {
        complain("the cloud container holds no memos; nothing was changed");
        return kFailed;
    }
    if (merge) {
        const std::optional<MemoCellList> memos = MemoLibrary::memos(library->store());
        if (!memos) {
            complain("cannot read the memo list (" + library->store().lastError() + ")");
            return kFailed;
        }
        // With --merge, only the copies that missingFrom finds absent from the local descriptions
        // are fetched.
        std::vector<CloudCopies::Memo> here = CloudCopies::describeAll(*memos);
        files = CloudCopies::missingFrom(here, files);
        if (files.empty()) {
            std::printf("Added 0 memos: every memo in the cloud container is here\n");
            return kOk;
        }
    } else if (const auto refused = Terminal::askUnlessYes(
                   line.has("--yes"), "restoring",
                   "Replace the memos here with the " + std::to_string(files.size()) +
                       " in the cloud container? The memos here go to the Trash.",
                   "Nothing changed.")) {
        return *refused;
    }
    Terminal::catchInterrupts();
    const CloudRestore::Fetched fetched = CloudRestore::fetchAll(
        *container, files, *session,
        [](const CloudRestore::Progress& progress) {
            // The progress line is drawn only on a terminal, and its bar follows bytes rather than
            // files; a zero byte total shows an empty bar instead of dividing by zero.
            if (Terminal::isInteractive())
                Terminal::status("Restoring " + std::to_string(progress.filesDone) + " of " +
                                 std::to_string(progress.filesTotal) + " (" +
                                 megabytes(progress.bytesDone) + " of " +
                                 megabytes(progress.bytesTotal) + ") " +
                                 Terminal::bar(progress.bytesTotal > 0
                                                   ? static_cast<double>(progress.bytesDone) /
                                                         progress.bytesTotal
                                                   : 0,
                                               30));
        },
        &Terminal::interrupted());
    Terminal::endStatus();
    std::string names;
    // Joins the failures as "NAME (REASON)" pairs separated by commas, for the messages below.
    for (const auto& [name, reason] : fetched.failed)
        names += (names.empty() ? "" : ", ") + name + " (" + reason + ")";
    // A merge adds whatever did arrive even when some fetches failed, and then exits kFailed if
    // any failed.
    if (merge) {
        // What arrived is added; what did not stays in the container for the next merge.
        const int added = CloudRestore::addToLibrary(
            library->store(), Folders::documentsDirectory(), *session, fetched.names);
        std::printf("Added %d memos\n", added);
        if (fetched.failed.empty())
            return kOk;
        complain(Terminal::interrupted().load()
                     ? "interrupted; the memos added so far are kept"
                     : std::to_string(fetched.failed.size()) + " of " +
                           std::to_string(files.size()) + " files could not be fetched: " + names);
        return kFailed;
    }
    // A replace needs every file. Comparing counts also catches an interrupted fetch that left
    // fewer names than files without any entry in failed.
    if (!fetched.failed.empty() || fetched.names.size() != files.size()) {
        complain(Terminal::interrupted().load()
                     ? "interrupted; the memos here are unchanged"
                     : "nothing was restored: " + std::to_string(fetched.failed.size()) + " of " +
                           std::to_string(files.size()) + " files could not be fetched: " + names +
                           "; the memos here are unchanged");
        return kFailed;
    }
    // This is reached only once all files arrived, so the library is replaced in one step.
    const int filed = CloudRestore::replaceLibrary(library->store(), Folders::documentsDirectory(),
                                                   *session, fetched.names);
    std::printf("Restored %d memos\n", filed);
    return kOk;
}

int BackupCommands::rm(const CommandLine& line) {
    std::shared_ptr<MemoCellInfo> memo;
    std::unique_ptr<Library> library =
        Library::openWithMemo(Library::Access::Write, line.operand(0), &memo);
    if (library == nullptr)
        return kFailed;
    if (const auto refused = Terminal::askUnlessYes(
            line.has("--yes"), "deleting",
            "Delete memo " + line.operand(0) + " (" + memo->file() + ")?", "Nothing deleted."))
        return *refused;
    // The description is taken while the memo still exists; it is what later finds the cloud copy
    // to remove.
    const std::optional<CloudCopies::Memo> gone = CloudCopies::describe(*memo);
    if (!MemoLibrary::deleteMemo(library->store(), *memo)) {
        complain("could not delete memo " + line.operand(0) + " (" + library->store().lastError() +
                 ")");
        return kFailed;
    }
    std::printf("Deleted memo %d\n", memo->index());
    // Its cloud copy goes too, as in the app; a copy that cannot be reached stays.
    std::unique_ptr<CloudDocuments> container = openContainer(true);
    // If the memo could not be described, no cloud copy is touched.
    if (container != nullptr && gone) {
        const Outcome<> removed =
            CloudCopies::removeCopyOfDeleted(*container, *gone, library->store());
        // The local delete stands either way; only a warning is printed, and the exit status stays
        // kOk.
        if (!removed)
            complain("the memo is deleted, but its cloud copy is not (" + removed.error() + ")");
    }
    return kOk;
}

} // namespace tavrel::cli
