// tavrel-cli-audio: the commands of tavrel-cli that use the sound device (ALSA).
#include "AudioCommands.h"
#include "CommandTable.h"

using namespace tavrel::cli;

int main(int argc, char** argv) {
    return CommandTable::main(argc, argv, CommandTable::kAudio,
                              {{"record", AudioCommands::record},
                               {"play", AudioCommands::play},
                               {"devices", AudioCommands::devices}});
}
