// tavrel-cli-transfer: the commands of tavrel-cli that convert or cut sound files (libsndfile,
// the memo editor).
#include "CommandTable.h"
#include "EditCommands.h"
#include "TransferCommands.h"

using namespace tavrel::cli;

int main(int argc, char** argv) {
    return CommandTable::main(argc, argv, CommandTable::kTransfer,
                              {{"export", TransferCommands::exportMemo},
                               {"import", TransferCommands::importFile},
                               {"trim", EditCommands::trim}});
}
