// tavrel-cli: the memo library from a terminal or a script, over the same store, folders,
// settings and lock as the app. It runs the commands that need only the store; CommandTable
// hands the others to the helper programs.
#include "CommandTable.h"
#include "MemoCommands.h"

using namespace tavrel::cli;

int main(int argc, char** argv) {
    return CommandTable::main(argc, argv, CommandTable::kFront,
                              {{"list", MemoCommands::list},
                               {"labels", MemoCommands::labels},
                               {"relabel", MemoCommands::relabel},
                               {"label", MemoCommands::label}});
}
