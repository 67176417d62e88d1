// tavrel-cli-transfer: the commands of tavrel-cli that convert sound files (libsndfile).
#include "CommandTable.h"
#include "TransferCommands.h"

using namespace tavrel::cli;

int main(int argc, char** argv) {
    return CommandTable::main(
        argc, argv, CommandTable::kTransfer,
        {{"export", TransferCommands::exportMemo}, {"import", TransferCommands::importFile}});
}
