/*
 * Declares the help text and argument rules of the memo and label subcommands, and the static
 * functions that run them. Each Syntax holds a usage line, a one-line summary, longer help, the
 * bare flags, the options shown with a value after them, and two operand counts. Each function
 * takes the CommandLine and returns an int.
 */
#pragma once

#include "CommandLine.h"

namespace tavrel::cli {

// Listing and editing memos and labels: list, labels, relabel, label add|rm|check. They need
// only the store, so tavrel-cli runs them itself.
class MemoCommands {
  public:
    // --json goes in the first list as a bare flag and --label in the second, beside which the
    // usage shows a LABEL value; both counts are zero, matching a usage with no operands.
    static inline const CommandLine::Syntax listSyntax{
        "list [--label LABEL] [--json]",
        "Lists the memos, newest first: id, label, date, time, length and file.",
        "  --label LABEL  only the memos with this label\n"
        "  --json         one JSON array of objects, for scripts\n"
        "Works while Tavrel runs.",
        {"--json"},
        {"--label"},
        0,
        0};
    static inline const CommandLine::Syntax labelsSyntax{
        "labels [--json]",
        "Lists the labels; the checked one, which names new recordings, is marked with *.",
        "Works while Tavrel runs.",
        {"--json"},
        {},
        0,
        0};
    // Both counts are two, matching the ID and LABEL that the usage names.
    static inline const CommandLine::Syntax relabelSyntax{"relabel ID LABEL",
                                                          "Gives a memo another label.",
                                                          "The label must exist (see labels).",
                                                          {},
                                                          {},
                                                          2,
                                                          2};
    // The action word counts as an operand here, so add|rm|check plus NAME make the fixed two.
    static inline const CommandLine::Syntax labelSyntax{
        "label add|rm|check NAME",
        "Adds a label, removes one, or checks the one that names new recordings.",
        "  add NAME    a new label (names are unique)\n"
        "  rm NAME     removes the label; its memos keep their label text\n"
        "  check NAME  new recordings are named by this label",
        {},
        {},
        2,
        2};

    static int list(const CommandLine& line);
    static int labels(const CommandLine& line);
    static int relabel(const CommandLine& line);
    static int label(const CommandLine& line);
};

} // namespace tavrel::cli
