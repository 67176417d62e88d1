/*
 * Runs the trim command: reads --start and --end as seconds, opens the library for writing with
 * the memo named by the first operand, takes the memo's own length as the end when --end is
 * missing, and hands both times to MemoTrimmer along with the interrupt flag. Usage mistakes
 * return status 2 before the library is opened; failures to open, read or trim return 1.
 */
#include "EditCommands.h"

#include "ExitStatus.h"
#include "Library.h"
#include "Terminal.h"

#include "edit/MemoFile.h"
#include "edit/MemoTrimmer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace tavrel::cli {

namespace {

// Seconds from 0 on, decimals allowed ("12", "0.25"); none for anything else.
std::optional<double> secondsIn(const std::string& text) {
    // strtod leaves `end` on the first byte it could not use, so "12abc" stops at 'a' and is
    // rejected.
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The empty check matters: strtod reads "" as 0 with `end` already on the terminator, which
    // would otherwise pass as 0 seconds.
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

// Frames over the sample rate as seconds to three decimals, e.g. 66150 frames at 44100 gives
// "1.500 s".
std::string secondsText(std::int64_t frames, double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(frames) / rate);
    return text;
}

} // namespace

int EditCommands::trim(const CommandLine& line) {
    const std::optional<std::string> startText = line.value("--start");
    const std::optional<std::string> endText = line.value("--end");
    if (!startText && !endText) {
        complain("say what to keep: --start S, --end E or both (in seconds)");
        return kUsage;
    }
    // `start` begins at 0 so a missing --start keeps the default; `end` begins empty so a missing
    // --end is filled from the memo below.
    std::optional<double> start = 0.0, end;
    // Both options go through the same parse and complaint; an option that was not given is
    // skipped and keeps its default.
    for (const auto& [option, text, value] :
         {std::tuple{"--start", &startText, &start}, std::tuple{"--end", &endText, &end}}) {
        if (!*text)
            continue;
        *value = secondsIn(**text);
        if (!*value) {
            complain(std::string(option) + " takes seconds from 0 on, such as 12.5, not \"" +
                     **text + "\"");
            return kUsage;
        }
    }
    // The writer's lock: never beside the app, whose backup may be reading the memo.
    std::shared_ptr<MemoCellInfo> memo;
    std::unique_ptr<Library> library =
        Library::openWithMemo(Library::Access::Write, line.operand(0), &memo);
    if (library == nullptr)
        return kFailed;
    // With no --end, the memo file is opened only to learn its length in seconds, which becomes
    // the end of the kept part.
    if (!end) {
        Outcome<MemoFile> file = MemoFile::open(memo->file());
        if (!file) {
            complain("cannot trim memo " + line.operand(0) + ": " + file.error());
            return kFailed;
        }
        end = file->seconds();
    }
    // Interrupts are caught before the trim starts, so the trimmer can watch
    // Terminal::interrupted() and stop.
    Terminal::catchInterrupts();
    const Outcome<MemoTrim> trimmed =
        MemoTrimmer::trim(memo->file(), *start, *end, &Terminal::interrupted());
    if (!trimmed) {
        complain(trimmed.error());
        return kFailed;
    }
    std::printf("Memo %d now holds %s to %s of its recording (%s); the original is in the Trash "
                "as %s\n",
                memo->index(), secondsText(trimmed->firstFrame, trimmed->sampleRate).c_str(),
                secondsText(trimmed->endFrame, trimmed->sampleRate).c_str(),
                secondsText(trimmed->frames(), trimmed->sampleRate).c_str(),
                Terminal::shown(trimmed->trashedName).c_str());
    return kOk;
}

} // namespace tavrel::cli
