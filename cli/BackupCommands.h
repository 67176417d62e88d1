#pragma once

#include "CommandLine.h"

#include <memory>

namespace tavrel {
class CloudDocuments;
}

namespace tavrel::cli {

// The commands that reach the cloud container: one backup round into it, the restore from it,
// and rm, whose memo's copy there goes too. They run in tavrel-cli-cloud, which loads the
// network libraries.
class BackupCommands {
  public:
    static inline const CommandLine::Syntax backupSyntax{
        "backup",
        "Copies every memo not yet there into the cloud container named in Tavrel's settings.",
        "Copies already there are kept as they are.",
        {},
        {},
        0,
        0};
    static inline const CommandLine::Syntax restoreSyntax{
        "restore [--yes | --merge]",
        "Replaces the memos with the copies in the cloud container, or adds those missing here.",
        "Every copy is fetched first; only when all arrived are the memos replaced, the replaced\n"
        "files going to the Trash. Memos recorded meanwhile stay.\n"
        "  --yes    do not ask (needed when not on a terminal)\n"
        "  --merge  add every copy this library lacks (same name and size counts as here) and\n"
        "           change nothing else: for a second device backing up to the same container",
        {"--yes", "--merge"},
        {},
        0,
        0};
    static inline const CommandLine::Syntax rmSyntax{
        "rm ID [--yes]",
        "Deletes a memo and its recording.",
        "  --yes  do not ask (needed when not on a terminal)",
        {"--yes"},
        {},
        1,
        1};

    static int backup(const CommandLine& line);
    static int restore(const CommandLine& line);
    static int rm(const CommandLine& line);

    // The cloud container the app's settings name (the keys the app reads); null when none is
    // set, or after saying why the setting names none (unless `quiet`).
    static std::unique_ptr<CloudDocuments> openContainer(bool quiet = false);
};

} // namespace tavrel::cli
