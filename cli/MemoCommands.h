#pragma once

#include "CommandLine.h"

namespace tavrel::cli {

// Listing and editing memos and labels: list, labels, rm, relabel, label add|rm|check.
class MemoCommands {
  public:
    static const CommandLine::Syntax listSyntax, labelsSyntax, rmSyntax, relabelSyntax, labelSyntax;

    static int list(const CommandLine& line);
    static int labels(const CommandLine& line);
    static int rm(const CommandLine& line);
    static int relabel(const CommandLine& line);
    static int label(const CommandLine& line);
};

} // namespace tavrel::cli
