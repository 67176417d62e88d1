/*
 * Declares the record, play and devices commands and the Syntax each is parsed against and shown
 * in --help. Each Syntax gives its fields in CommandLine::Syntax's order: usage, summary, details,
 * flags, value-taking options, then the least and most operands.
 */
#pragma once

#include "CommandLine.h"

#include <string>

namespace tavrel::cli {

// Sound in and out: record, play, devices. They run in tavrel-cli-audio, the one program of the
// tool that loads ALSA.
class AudioCommands {
    // Shared --audio help, appended to the details of both record and play so the two texts stay
    // alike.
    static constexpr const char* kAudioHelp =
        "  --audio BACKEND  alsa[:device=NAME] or "
        "virtual[:rate=R,channels=C,input=tone:HZ|silence|\n"
        "                   file:PATH]; default: $TAVREL_AUDIO, else ALSA";

  public:
    // No operands at all (0 to 0); --label, --seconds and --audio each take a value, and there are
    // no bare flags.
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
    // Exactly one operand, the memo ID; --skip-silence is the only bare flag, while --speed and
    // --audio take values.
    static inline const CommandLine::Syntax playSyntax{
        "play ID [--speed X] [--skip-silence] [--audio BACKEND]",
        "Plays a memo; Ctrl-C stops.",
        std::string(
            "  --speed X        plays X times as fast with the pitch kept: 0.5 to 3 (offered:\n"
            "                   0.5, 0.75, 1, 1.25, 1.5, 2, 3); 1 plays the memo untouched\n"
            "  --skip-silence   plays each quiet stretch longer than 0.6 s as 0.2 s\n") +
            kAudioHelp + "\nWorks while Tavrel runs.",
        {"--skip-silence"},
        {"--audio", "--speed"},
        1,
        1};
    // Takes nothing: no flags, no options and no operands, so any extra word is a usage error.
    static inline const CommandLine::Syntax devicesSyntax{
        "devices",
        "Lists the microphones; * marks the one recordings use.",
        "Choose one in Tavrel's settings screen (Microphone).",
        {},
        {},
        0,
        0};

    // Each returns the process exit status that the command table passes back from main.
    static int record(const CommandLine& line);
    static int play(const CommandLine& line);
    static int devices(const CommandLine& line);
};

} // namespace tavrel::cli
