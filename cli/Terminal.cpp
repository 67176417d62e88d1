/*
 * Terminal helpers for the tool. A signal handler sets a shared flag that long tasks poll.
 * status() and endStatus() share a flag that records whether an unfinished status line is on
 * screen. Text helpers escape control bytes, draw bars, count display columns and format clocks.
 * The yes/no prompts read standard input and report to standard error.
 */
#include "Terminal.h"

#include "ExitStatus.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>
#include <utility>

namespace tavrel::cli {

namespace {

// Written by the signal handler and read through interrupted(); atomic so it can be set from the
// handler.
std::atomic<bool> gInterrupted{false};
// True while a status line has been drawn without a newline, so endStatus() knows to add one.
bool gStatusShowing = false;

extern "C" void onInterrupt(int signal) {
    gInterrupted.store(true);
    // The next one ends the process, for a user who really means it.
    std::signal(signal, SIG_DFL);
}

} // namespace

bool Terminal::isInteractive() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool Terminal::inputIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

// SIGINT, SIGTERM and SIGHUP all share the handler, which sets the flag and restores the default
// action for that signal only.
void Terminal::catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A closed terminal (or a logout) asks to finish too.
    ::sigaction(SIGHUP, &action, nullptr);
}

std::string Terminal::shown(const std::string& text) {
    if (!isInteractive())
        return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls are two bytes in UTF-8: 0xC2 0x80..0x9F.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            // For a C1 pair the second byte is shown and skipped over, so C2 9B appears as \x9b; a
            // plain control byte such as ESC appears as \x1b.
            const unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : byte;
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", code);
            out += escaped;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

const std::atomic<bool>& Terminal::interrupted() {
    return gInterrupted;
}

void Terminal::status(const std::string& line) {
    if (isInteractive()) {
        // Return to the line's start and clear it, so a shorter line leaves nothing behind.
        std::fprintf(stdout, "\r\033[K%s", line.c_str());
        gStatusShowing = true;
    } else {
        std::fprintf(stdout, "%s\n", line.c_str());
    }
    std::fflush(stdout);
}

void Terminal::endStatus() {
    if (gStatusShowing) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
        gStatusShowing = false;
    }
}

std::string Terminal::bar(double fraction, int width) {
    // NaN and infinity count as 0 and the rest is clamped to 0..1. With width 30, 0.5 gives
    // fifteen '#' and fifteen '.'.
    fraction = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    const int filled = static_cast<int>(std::lround(fraction * width));
    std::string text;
    text.reserve(static_cast<std::size_t>(width) + 2);
    text += '[';
    text.append(static_cast<std::size_t>(filled), '#');
    text.append(static_cast<std::size_t>(width - filled), '.');
    text += ']';
    return text;
}

std::string Terminal::meterBar(float decibels, int width) {
    // -60 dB maps to empty and 0 dB to full, so -30 dB fills half; louder or quieter levels are
    // clamped by bar().
    const double fraction = std::isfinite(decibels) ? (decibels + 60.0) / 60.0 : 0.0;
    return bar(fraction, width);
}

namespace {

// A linear scan of code-point ranges, inclusive at both ends.
bool isWide(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> kWide[] = {
        {0x1100, 0x115F}, {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
        {0x23F0, 0x23F0}, {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
        {0x2648, 0x2653}, {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
        {0x26AA, 0x26AB}, {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
        {0x26D4, 0x26D4}, {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
        {0x26FA, 0x26FA}, {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
        {0x2728, 0x2728}, {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
        {0x2757, 0x2757}, {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
        {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
        {0x3041, 0x33FF}, {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
        {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
    };
    for (const auto& [from, to] : kWide)
        if (c >= from && c <= to)
            return true;
    return false;
}

bool isZeroWidth(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0xFE00 && c <= 0xFE0F);
}

} // namespace

std::size_t Terminal::displayWidth(const std::string& text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // A stray continuation byte (0x80..0xBF) is taken as a one-byte character, so decoding
        // moves on by one.
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xF0 ? 4
                                   : lead >= 0xE0 ? 3
                                   : lead >= 0xC0 ? 2
                                                  : 1;
        // 0x7F >> length keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three and
        // 0x07 for four. For example, C3 A9 decodes to 0xE9, one column wide.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        // A sequence cut off at the end of the text stops at its last byte instead of reading past
        // it.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        width += isZeroWidth(c) ? 0 : isWide(c) ? 2 : 1;
    }
    return width;
}

std::string Terminal::clock(double seconds) {
    // Negative, NaN and infinite values show as 0:00, and fractions are dropped. 3725.9 s shows as
    // 1:02:05, and 59.9 s as 0:59.
    const long total = seconds > 0 && std::isfinite(seconds) ? static_cast<long>(seconds) : 0;
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

bool Terminal::confirm(const std::string& question) {
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string answer;
    // End of input or a read error counts as no.
    if (!std::getline(std::cin, answer))
        return false;
    // Lowercased first, so Y and YES are accepted; spaces around the answer are not trimmed, so "
    // y" is a no.
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "y" || answer == "yes";
}

std::optional<int> Terminal::askUnlessYes(bool yes, const std::string& what,
                                          const std::string& question,
                                          const std::string& declined) {
    // An empty result means go ahead; a number is the exit status to return.
    if (yes)
        return std::nullopt;
    if (!inputIsTerminal()) {
        std::fprintf(stderr, "tavrel-cli: %s needs --yes when not asked on a terminal\n",
                     what.c_str());
        return kUsage;
    }
    if (confirm(question))
        return std::nullopt;
    std::fprintf(stderr, "%s\n", declined.c_str());
    return kFailed;
}

} // namespace tavrel::cli
