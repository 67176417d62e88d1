#pragma once

#include "CommandLine.h"

#include <initializer_list>

namespace tavrel::cli {

// Every command of the tool and the program that runs it. tavrel-cli runs the commands that need
// only the store and hands each of the others, by exec, to a helper program that links the
// libraries that command needs: a listing loads no sound or network library, a recording no
// network one. Helpers sit in <prefix>/libexec when installed, beside tavrel-cli in a build.
class CommandTable {
  public:
    static constexpr const char* kFront = "tavrel-cli";
    static constexpr const char* kAudio = "tavrel-cli-audio";       // ALSA
    static constexpr const char* kTransfer = "tavrel-cli-transfer"; // libsndfile, edit
    static constexpr const char* kCloud = "tavrel-cli-cloud";       // curl, libxml2, libsecret

    using Run = int (*)(const CommandLine&);
    struct Runs {
        const char* name;
        Run run;
    };

    // The main of `program` (one of the names above), which links the commands in `runs`:
    // global options, usage, then the command. tavrel-cli hands a command it does not link to
    // the helper the table names, with the whole command line. Returns the exit status.
    static int main(int argc, char** argv, const char* program, std::initializer_list<Runs> runs);
};

} // namespace tavrel::cli
