#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrel::cli {

// What the tool needs of the terminal: whether output goes to one, a status line redrawn in
// place, questions, and Ctrl-C as a request to finish rather than a kill.
class Terminal {
  public:
    static bool isInteractive(); // standard output is a terminal
    static bool inputIsTerminal();

    // Ctrl-C (and SIGTERM) set interrupted() instead of ending the process. A second Ctrl-C
    // ends it as usual.
    static void catchInterrupts();
    static const std::atomic<bool>& interrupted();

    // Redraws one status line on a terminal; elsewhere prints it as a line of its own.
    static void status(const std::string& line);
    // Ends a status line (a newline on a terminal when one is showing).
    static void endStatus();

    // "[#####.....]" of `width` cells for done/total (total 0: empty).
    static std::string bar(double fraction, int width);
    // A level meter bar for a power in dB (-60..0 fills the bar).
    static std::string meterBar(float decibels, int width);
    // Text from the library (labels, file names) as it may go to the terminal: on one, control
    // characters are shown escaped ("\x1b"), so a label cannot move the cursor or change
    // colours; elsewhere as it is.
    static std::string shown(const std::string& text);
    // How many columns `text` (UTF-8) takes on a terminal: wide characters (CJK, most emoji)
    // two, combining marks and variation selectors none, others one.
    static std::size_t displayWidth(const std::string& text);
    // "m:ss" (or "h:mm:ss") of whole seconds.
    static std::string clock(double seconds);

    // Asks `question` on the terminal; true only for y or yes.
    static bool confirm(const std::string& question);
    // Before what cannot be undone: nothing when `yes` (the --yes flag) or the user agrees;
    // otherwise the exit status after a word on why (`what` needs --yes off a terminal: 2; the
    // user said no: 1, with `declined`).
    static std::optional<int> askUnlessYes(bool yes, const std::string& what,
                                           const std::string& question,
                                           const std::string& declined);
};

} // namespace tavrel::cli
