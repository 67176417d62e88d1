#pragma once

#include "CommandLine.h"

namespace tavrel::cli {

// Sound in and out: record, play, devices.
class AudioCommands {
  public:
    static const CommandLine::Syntax recordSyntax, playSyntax, devicesSyntax;

    static int record(const CommandLine& line);
    static int play(const CommandLine& line);
    static int devices(const CommandLine& line);
};

} // namespace tavrel::cli
