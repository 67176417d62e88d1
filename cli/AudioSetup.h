#pragma once

#include "CommandLine.h"

#include <string>

namespace tavrel::cli {

// Chooses the audio backend for a command and readies the audio session.
class AudioSetup {
  public:
    enum class Use { Record, Play };

    // --audio, else $TAVREL_AUDIO, else ALSA; for recording, ALSA captures from the microphone
    // chosen in the settings (falling back to "default" with a word on standard error). Then
    // initialises and activates the session. The exit status: 0 when ready, else after telling
    // the user why (2 for an --audio text that names no backend).
    static int prepare(const CommandLine& line, Use use);
};

} // namespace tavrel::cli
