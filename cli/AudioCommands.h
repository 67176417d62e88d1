#pragma once

#include "CommandLine.h"

#include <string>

namespace tavrel::cli {

// Sound in and out: record, play, devices. They run in tavrel-cli-audio, the one program of the
// tool that loads ALSA.
class AudioCommands {
    static constexpr const char* kAudioHelp =
        "  --audio BACKEND  alsa[:device=NAME] or "
        "virtual[:rate=R,channels=C,input=tone:HZ|silence|\n"
        "                   file:PATH]; default: $TAVREL_AUDIO, else ALSA";

  public:
    static inline const CommandLine::Syntax recordSyntax{
        "record [--label LABEL] [--seconds S] [--audio BACKEND]",
        "Records a memo, as the record screen does, until Ctrl-C or the time limit; then files it\n"
        "and prints its id and file.",
        std::string(
            "  --label LABEL    names the recording and labels the memo (default: the checked\n"
            "                   label names it, as in the app)\n"
            "  --seconds S      stops after S seconds\n") +
            kAudioHelp + "\nThe microphone is the one chosen in Tavrel's settings (see devices).",
        {},
        {"--label", "--seconds", "--audio"},
        0,
        0};
    static inline const CommandLine::Syntax playSyntax{"play ID [--audio BACKEND]",
                                                       "Plays a memo; Ctrl-C stops.",
                                                       std::string(kAudioHelp) +
                                                           "\nWorks while Tavrel runs.",
                                                       {},
                                                       {"--audio"},
                                                       1,
                                                       1};
    static inline const CommandLine::Syntax devicesSyntax{
        "devices",
        "Lists the microphones; * marks the one recordings use.",
        "Choose one in Tavrel's settings screen (Microphone).",
        {},
        {},
        0,
        0};

    static int record(const CommandLine& line);
    static int play(const CommandLine& line);
    static int devices(const CommandLine& line);
};

} // namespace tavrel::cli
