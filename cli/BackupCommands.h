#pragma once

#include "CommandLine.h"

namespace tavrel::cli {

// One backup round into the cloud container, and the restore from it: backup, restore.
class BackupCommands {
  public:
    static const CommandLine::Spec backupSpec, restoreSpec;

    static int backup(const CommandLine& line);
    static int restore(const CommandLine& line);
};

} // namespace tavrel::cli
