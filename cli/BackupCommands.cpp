#include "BackupCommands.h"

#include "ExitStatus.h"
#include "Library.h"
#include "Terminal.h"

#include "Classes/BackupLoop.h"
#include "Classes/CloudRestore.h"
#include "DataManage/RecordLists.h"
#include "platform/cloud/CloudLocation.h"
#include "platform/defaults/SettingsFile.h"
#include "platform/files/Folders.h"

#include <algorithm>
#include <cstdio>

namespace tavrel::cli {

namespace {

// The library for writing and the container; false after saying why one cannot be had.
bool openBoth(std::unique_ptr<Library>* library, std::unique_ptr<CloudDocuments>* container) {
    *library = Library::open(Library::Access::Write);
    if (*library == nullptr)
        return false;
    *container = BackupCommands::openContainer();
    return *container != nullptr;
}

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

} // namespace

std::unique_ptr<CloudDocuments> BackupCommands::openContainer(bool quiet) {
    const SettingsFile settings = SettingsFile::load();
    std::string error;
    std::unique_ptr<CloudDocuments> container =
        CloudLocation::open(settings.string("cloudContainer", ""), settings.string("cloudUser", ""),
                            settings.string("cloudPasswordCommand", ""), &error);
    if (container == nullptr && !quiet)
        complain(error.empty() ? "no cloud container is set; set cloudContainer (a folder or a "
                                 "WebDAV address) in " +
                                     SettingsFile::defaultPath()
                               : error);
    return container;
}

const CommandLine::Syntax BackupCommands::backupSyntax{
    "backup",
    "Copies every memo not yet there into the cloud container named in Tavrel's settings.",
    "Copies already there are kept as they are.",
    {},
    {},
    0,
    0};

const CommandLine::Syntax BackupCommands::restoreSyntax{
    "restore [--yes]",
    "Replaces the memos with the copies in the cloud container.",
    "Every copy is fetched first; only when all arrived are the memos replaced, the replaced\n"
    "files going to the Trash.\n"
    "  --yes  do not ask (needed when not on a terminal)",
    {"--yes"},
    {},
    0,
    0};

int BackupCommands::backup(const CommandLine&) {
    std::unique_ptr<Library> library;
    std::unique_ptr<CloudDocuments> container;
    if (!openBoth(&library, &container))
        return kFailed;
    MemoCellList memos;
    RecordLists::fillMemoList(memos, "SELECT * FROM memoList ORDER BY id ASC");
    Terminal::catchInterrupts();
    BackupLoop::Result total;
    // One memo at a time, so the bar moves and Ctrl-C stops between copies.
    for (std::size_t i = 0; i < memos.size() && !Terminal::interrupted().load(); ++i) {
        Terminal::status("Backing up " + std::to_string(i + 1) + " of " +
                         std::to_string(memos.size()) + " " +
                         Terminal::bar(static_cast<double>(i) / memos.size(), 30));
        const BackupLoop::Result one =
            BackupLoop::sendAudiofiles({memos[i]}, container.get(), &Terminal::interrupted());
        total.copied += one.copied;
        total.skipped += one.skipped;
        if (one.containerFailed) {
            total.containerFailed = true;
            break;
        }
    }
    Terminal::endStatus();
    std::printf("%d copied, %d already there or without a file\n", total.copied, total.skipped);
    if (total.containerFailed) {
        complain("the cloud container failed; the copies made so far are kept, run backup again "
                 "later");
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
    std::string error;
    std::optional<std::vector<CloudDocuments::Entry>> listed = container->list(&error);
    if (!listed) {
        complain("cannot list the cloud container (" + error + ")");
        return kFailed;
    }
    std::vector<CloudDocuments::Entry> files;
    for (const CloudDocuments::Entry& entry : *listed)
        if (entry.name.size() > 4 && entry.name.compare(entry.name.size() - 4, 4, ".caf") == 0)
            files.push_back(entry);
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    if (files.empty()) {
        complain("the cloud container holds no memos; nothing was changed");
        return kFailed;
    }
    if (const auto refused = Terminal::askUnlessYes(
            line.has("--yes"), "restoring",
            "Replace the memos here with the " + std::to_string(files.size()) +
                " in the cloud container? The memos here go to the Trash.",
            "Nothing changed."))
        return *refused;
    Terminal::catchInterrupts();
    const CloudRestore::Fetched fetched = CloudRestore::fetchAll(
        *container, files,
        [](const CloudRestore::Progress& progress) {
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
    if (!fetched.failed.empty() || fetched.names.size() != files.size()) {
        CloudRestore::discardStaging();
        std::string names;
        for (const auto& [name, reason] : fetched.failed)
            names += (names.empty() ? "" : ", ") + name + " (" + reason + ")";
        complain(Terminal::interrupted().load()
                     ? "interrupted; the memos here are unchanged"
                     : "nothing was restored: " + std::to_string(fetched.failed.size()) + " of " +
                           std::to_string(files.size()) + " files could not be fetched: " + names +
                           "; the memos here are unchanged");
        return kFailed;
    }
    const int filed = CloudRestore::replaceLibrary(library->store(), Folders::documentsDirectory(),
                                                   fetched.names);
    std::printf("Restored %d memos\n", filed);
    return kOk;
}

} // namespace tavrel::cli
