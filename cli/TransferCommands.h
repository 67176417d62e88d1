#pragma once

#include "CommandLine.h"

namespace tavrel::cli {

// Memos out to common formats and sound files in as memos: export, import.
class TransferCommands {
  public:
    static const CommandLine::Syntax exportSyntax, importSyntax;

    static int exportMemo(const CommandLine& line);
    static int importFile(const CommandLine& line);
};

} // namespace tavrel::cli
