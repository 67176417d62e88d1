/*
 * Is the shared main of the front program and its helpers. It reads the global options and the
 * command name, then finds the command in kCommands. A command linked into this program is parsed
 * and run. A command this program lacks is handed by exec from the front program to the helper the
 * table names, and any other program refuses it.
 */
#include "CommandTable.h"

#include "AudioCommands.h"
#include "BackupCommands.h"
#include "EditCommands.h"
#include "ExitStatus.h"
#include "Library.h"
#include "MemoCommands.h"
#include "TransferCommands.h"

#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrel::cli {

namespace {

// One row per command: its name, its Syntax and the program that links it.
struct Command {
    const char* name;
    const CommandLine::Syntax* syntax;
    const char* program;
};

// This order is also the order of the command list in the usage text.
const Command kCommands[] = {
    {"list", &MemoCommands::listSyntax, CommandTable::kFront},
    {"labels", &MemoCommands::labelsSyntax, CommandTable::kFront},
    {"record", &AudioCommands::recordSyntax, CommandTable::kAudio},
    {"play", &AudioCommands::playSyntax, CommandTable::kAudio},
    {"rm", &BackupCommands::rmSyntax, CommandTable::kCloud},
    {"relabel", &MemoCommands::relabelSyntax, CommandTable::kFront},
    {"label", &MemoCommands::labelSyntax, CommandTable::kFront},
    {"export", &TransferCommands::exportSyntax, CommandTable::kTransfer},
    {"import", &TransferCommands::importSyntax, CommandTable::kTransfer},
    {"trim", &EditCommands::trimSyntax, CommandTable::kTransfer},
    {"backup", &BackupCommands::backupSyntax, CommandTable::kCloud},
    {"restore", &BackupCommands::restoreSyntax, CommandTable::kCloud},
    {"devices", &AudioCommands::devicesSyntax, CommandTable::kAudio},
};

// Each command shows its usage padded to 46 columns and the first line of its summary.
void printUsage(std::FILE* to) {
    std::fprintf(to, "Usage: tavrel-cli [--verbose] COMMAND [ARGS]\n\n"
                     "Tavrel's voice memos from the command line.\n\nCommands:\n");
    for (const Command& command : kCommands)
        std::fprintf(to, "  %-46s %s\n", command.syntax->usage.c_str(),
                     command.syntax->summary.substr(0, command.syntax->summary.find('\n')).c_str());
    std::fprintf(to, "\n'tavrel-cli COMMAND --help' tells more. Exit status: 0 done, 1 failed, "
                     "2 wrong usage.\n");
}

// If the link cannot be read, the error is swallowed and the result is an empty path.
std::filesystem::path ownFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

// Replaces this process with `helper`, given the same command line; returns only on failure.
// The process stays the same one, so the data folder's lock and the signals work as before.
int handOver(const char* helper, char** argv) {
    const std::filesystem::path folder = ownFolder();
    if (folder.empty()) { // never a helper by a path relative to the working folder
        complain(std::string("cannot find ") + helper + " without /proc/self/exe");
        return kFailed;
    }
    // The libexec path is tried first, then the folder beside the binary: /usr/bin/tavrel-cli
    // tries /usr/libexec/NAME, then /usr/bin/NAME.
    const std::filesystem::path candidates[] = {
        (folder / ".." / "libexec" / helper).lexically_normal(), folder / helper};
    std::string tried;
    for (const std::filesystem::path& path : candidates) {
        ::execv(path.c_str(), argv);
        if (errno != ENOENT) {
            complain("cannot run " + path.string() + ": " + std::strerror(errno));
            return kFailed;
        }
        tried += (tried.empty() ? "" : " or ") + path.string();
    }
    complain(std::string("this command needs ") + helper + ", which is missing (no " + tried +
             "); reinstall Tavrel");
    return kFailed;
}

} // namespace

int CommandTable::main(int argc, char** argv, const char* program,
                       std::initializer_list<Runs> runs) {
    std::vector<std::string> words(argv + 1, argv + argc);
    // The app's diagnostic log would bury the tool's own messages; --verbose shows it.
    bool verbose = false;
    // Only options before the command name are global; every word after the name is left for the
    // command's own parser.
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
    // Logging is set up once the global options are read and before any command runs.
    setPlatformLogEnabled(verbose);
    setPlatformLogProcessName("tavrel-cli");
    if (words.empty()) {
        complain("name a command, such as: tavrel-cli list (tavrel-cli --help lists them)");
        return kUsage;
    }
    const std::string name = words.front();
    words.erase(words.begin());
    if (name == "help") {
        printUsage(stdout);
        return kOk;
    }
    for (const Command& command : kCommands) {
        if (name != command.name)
            continue;
        Run run = nullptr;
        // If a name appears twice in runs, the later entry wins.
        for (const Runs& linked : runs)
            if (name == linked.name)
                run = linked.run;
        if (run == nullptr) {
            // Only the front program hands commands over, so a helper given another helper's
            // command reports a usage error.
            if (std::strcmp(program, kFront) == 0 && std::strcmp(command.program, kFront) != 0)
                return handOver(command.program, argv);
            complain(name + " is not a command of " + program + " (run it as tavrel-cli " + name +
                     ")");
            return kUsage;
        }
        CommandLine line;
        std::string error;
        if (!line.parse(*command.syntax, words, &error)) {
            // Usage errors exit kUsage, which the usage text calls "2 wrong usage".
            complain(error + " (usage: tavrel-cli " + command.syntax->usage + ")");
            return kUsage;
        }
        // Help is answered before resources are located and before the command runs.
        if (line.wantsHelp()) {
            std::fputs(CommandLine::helpText("tavrel-cli", *command.syntax).c_str(), stdout);
            return kOk;
        }
        // Resources are found relative to the binary's own folder, not the working folder.
        Folders::locateResourcesNear(ownFolder().string());
        return run(line);
    }
    // A name that matches no entry in kCommands is a usage error.
    complain("unknown command \"" + name + "\" (see tavrel-cli --help)");
    return kUsage;
}

} // namespace tavrel::cli
