#pragma once

#include "CommandLine.h"

#include "platform/clouddocs/CloudDocuments.h"

#include <memory>

namespace tavrel::cli {

// One backup round into the cloud container, and the restore from it: backup, restore.
class BackupCommands {
  public:
    static const CommandLine::Syntax backupSyntax, restoreSyntax;

    static int backup(const CommandLine& line);
    static int restore(const CommandLine& line);

    // The cloud container the app's settings name (the keys the app reads); null when none is
    // set, or after saying why the setting names none (unless `quiet`).
    static std::unique_ptr<CloudDocuments> openContainer(bool quiet = false);
};

} // namespace tavrel::cli
