#pragma once

#include "CommandLine.h"

namespace tavrel::cli {

// Editing a memo's sound: trim.
class EditCommands {
  public:
    static const CommandLine::Syntax trimSyntax;

    static int trim(const CommandLine& line);
};

} // namespace tavrel::cli
