// tavrel-cli-cloud: the commands of tavrel-cli that reach the cloud container (curl, libxml2,
// libsecret).
#include "BackupCommands.h"
#include "CommandTable.h"

using namespace tavrel::cli;

int main(int argc, char** argv) {
    return CommandTable::main(argc, argv, CommandTable::kCloud,
                              {{"rm", BackupCommands::rm},
                               {"backup", BackupCommands::backup},
                               {"restore", BackupCommands::restore}});
}
