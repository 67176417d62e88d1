// tavrel-cli: the memo library from a terminal or a script, over the same store, folders,
// settings and lock as the app.
#include "AudioCommands.h"
#include "BackupCommands.h"
#include "CommandLine.h"
#include "EditCommands.h"
#include "ExitStatus.h"
#include "Library.h"
#include "MemoCommands.h"
#include "TransferCommands.h"

#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace tavrel;
using namespace tavrel::cli;

namespace {

// One row of the dispatch table: the word matched against the first non-option argument, the
// syntax the remaining words are parsed with, and the handler whose return value becomes the exit
// status.
struct Command {
    const char* name;
    const CommandLine::Syntax* syntax;
    int (*run)(const CommandLine&);
};

// printUsage lists commands in this order, and the lookup in main scans rows in this order, so the
// first matching name wins.
const Command kCommands[] = {
    {"list", &MemoCommands::listSyntax, MemoCommands::list},
    {"labels", &MemoCommands::labelsSyntax, MemoCommands::labels},
    {"record", &AudioCommands::recordSyntax, AudioCommands::record},
    {"play", &AudioCommands::playSyntax, AudioCommands::play},
    {"rm", &MemoCommands::rmSyntax, MemoCommands::rm},
    {"relabel", &MemoCommands::relabelSyntax, MemoCommands::relabel},
    {"label", &MemoCommands::labelSyntax, MemoCommands::label},
    {"export", &TransferCommands::exportSyntax, TransferCommands::exportMemo},
    {"import", &TransferCommands::importSyntax, TransferCommands::importFile},
    {"trim", &EditCommands::trimSyntax, EditCommands::trim},
    {"backup", &BackupCommands::backupSyntax, BackupCommands::backup},
    {"restore", &BackupCommands::restoreSyntax, BackupCommands::restore},
    {"devices", &AudioCommands::devicesSyntax, AudioCommands::devices},
};

void printUsage(std::FILE* to) {
    std::fprintf(to, "Usage: tavrel-cli [--verbose] COMMAND [ARGS]\n\n"
                     "Tavrel's voice memos from the command line.\n\nCommands:\n");
    // Usage is padded to 46 columns but never cut, so a longer usage pushes its summary right; the
    // summary stops at its first newline, so import shows only its first line.
    for (const Command& command : kCommands)
        std::fprintf(to, "  %-46s %s\n", command.syntax->usage.c_str(),
                     command.syntax->summary.substr(0, command.syntax->summary.find('\n')).c_str());
    std::fprintf(to, "\n'tavrel-cli COMMAND --help' tells more. Exit status: 0 done, 1 failed, "
                     "2 wrong usage.\n");
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    // The app's diagnostic log would bury the tool's own messages; --verbose shows it.
    bool verbose = false;
    // Only words before the command are taken as tavrel-cli's own options; the loop stops at the
    // first word not starting with '-', so a later --verbose goes to the command's parser.
    while (!words.empty() && words.front().rfind("-", 0) == 0) {
        const std::string option = words.front();
        if (option == "--verbose") {
            verbose = true;
        } else if (option == "--help" || option == "-h") {
            printUsage(stdout);
            return kOk;
        } else if (option == "--version") {
            std::printf("tavrel-cli %s\n", TAVREL_VERSION);
            return kOk;
        } else {
            complain("unknown option " + option + " (see tavrel-cli --help)");
            return kUsage;
        }
        words.erase(words.begin());
    }
    // Set after all leading options are read and before any command runs, so the log stays off
    // unless --verbose came first.
    setPlatformLogEnabled(verbose);
    setPlatformLogProcessName("tavrel-cli");
    if (words.empty()) {
        complain("name a command, such as: tavrel-cli list (tavrel-cli --help lists them)");
        return kUsage;
    }
    const std::string name = words.front();
    words.erase(words.begin());
    // The word "help" in the command position behaves like --help.
    if (name == "help") {
        printUsage(stdout);
        return kOk;
    }
    for (const Command& command : kCommands) {
        if (name != command.name)
            continue;
        CommandLine line;
        std::string error;
        if (!line.parse(*command.syntax, words, &error)) {
            complain(error + " (usage: tavrel-cli " + command.syntax->usage + ")");
            return kUsage;
        }
        // Help is looked for only after the words parsed, so a malformed line reports the usage
        // error instead.
        if (line.wantsHelp()) {
            std::fputs(CommandLine::helpText("tavrel-cli", *command.syntax).c_str(), stdout);
            return kOk;
        }
        // The error_code overload does not throw: if the link cannot be read, an empty path goes
        // through. Resources are located only once a command will really run, so usage and help
        // output never touch them.
        std::error_code ec;
        Folders::locateResourcesNear(
            std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string());
        return command.run(line);
    }
    // Reached only when no row's name matched.
    complain("unknown command \"" + name + "\" (see tavrel-cli --help)");
    return kUsage;
}
