/*
 * Declares the export and import commands as static handlers that take a parsed CommandLine and
 * return an exit status, each next to the Syntax its words are parsed against. main.cpp puts both
 * syntaxes in its command table, and the transfer tool registers the two handlers by name.
 */
#pragma once

#include "CommandLine.h"

namespace tavrel::cli {

// Memos out to common formats and sound files in as memos: export, import. They run in
// tavrel-cli-transfer, which loads libsndfile.
class TransferCommands {
  public:
    static inline const CommandLine::Syntax exportSyntax{
        "export ID DEST [--format wav|flac|ogg] [--force]",
        "Writes a memo to DEST as WAV, FLAC or Ogg Vorbis.",
        "  --format F  wav, flac or ogg; default: DEST's extension, else wav\n"
        "  --force     replace DEST when it exists\n"
        "DEST may be a folder: the file is named after the memo. Works while Tavrel runs.",
        {"--force"},
        {"--format"},
        2,
        2};
    // Only the summary's text before its first newline appears in tavrel-cli's command list.
    static inline const CommandLine::Syntax importSyntax{
        "import FILE [--label LABEL]",
        "Adds a sound file (WAV, FLAC, Ogg, AIFF, CAF... anything libsndfile reads) as a memo,\n"
        "dated by the file's modification time.",
        "  --label LABEL  names the memo file and labels the memo (default: the checked label\n"
        "                 names it, as for a recording)",
        {},
        {"--label"},
        1,
        1};

    static int exportMemo(const CommandLine& line);
    static int importFile(const CommandLine& line);
};

} // namespace tavrel::cli
