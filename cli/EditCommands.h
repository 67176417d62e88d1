/*
 * Declares the trim command and its syntax: usage, help text, accepted options and the operand
 * count.
 */
#pragma once

#include "CommandLine.h"

namespace tavrel::cli {

// Editing a memo's sound: trim.
class EditCommands {
  public:
    // The two 1s are presumably the fewest and most operands, exactly the memo ID; the empty
    // braces list no plain flags, and --start and --end take values.
    static inline const CommandLine::Syntax trimSyntax{
        "trim ID [--start S] [--end E]",
        "Keeps only the part of a memo between two times and cuts off the rest.",
        "  --start S  where the kept part begins, in seconds (decimals allowed; default 0)\n"
        "  --end E    where it ends, in seconds (default: the end of the memo)\n"
        "The cut is exact to the sample. The original goes to the Trash, from where a file\n"
        "manager can put it back; the memo keeps its label, date, time and file name. At least\n"
        "0.1 s must be kept. Stops while Tavrel runs (it may be playing or backing up the memo).",
        {},
        {"--start", "--end"},
        1,
        1};

    // Returns one of the ExitStatus codes.
    static int trim(const CommandLine& line);
};

} // namespace tavrel::cli
