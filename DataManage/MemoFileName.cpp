/*
 * Builds and reads back memo file names of the form label-date-time[-N].caf. toString makes the
 * label safe and cuts it so that it leaves room for the fixed tail within kMaxNameBytes. firstFree
 * raises the copy number from 1 until nothing exists at that name. parse undoes toString: it
 * strips an optional copy suffix and rejects names whose label filing would have changed.
 */
#include "MemoFileName.h"

#include <filesystem>
#include <system_error>

namespace tavrel {

namespace {

constexpr const char* kExtension = ".caf";
constexpr std::size_t kDateBytes = 10; // yyyy_MM_dd
constexpr std::size_t kTimeBytes = 8;  // HH:mm:ss

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits everywhere but at the separator positions, which hold sep.
bool hasShape(const std::string& text, std::size_t at, std::size_t length, std::size_t first,
              std::size_t second, char sep) {
    // With first 4, second 7 and '_', this accepts the yyyy_MM_dd shape; it checks shape only, so
    // a month of 99 passes.
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[at + i];
        if (i == first || i == second ? c != sep : !isDigit(c))
            return false;
    }
    return true;
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

std::string suffix(int copy) {
    // Copy 1 gets no suffix, so the first take keeps the plain name, and copy 3 gives "-3".
    return copy > 1 ? "-" + std::to_string(copy) : std::string();
}

} // namespace

std::string MemoFileName::safeLabel(const std::string& label, std::size_t maxBytes) {
    std::string safe;
    safe.reserve(label.size());
    bool leading = true;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const auto byte = static_cast<unsigned char>(label[i]);
        // C1 controls (U+0080..U+009F) are two bytes in UTF-8.
        if (byte == 0xC2 && i + 1 < label.size() &&
            static_cast<unsigned char>(label[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(label[i + 1]) >= 0x80) {
            safe += '_';
            ++i;
        } else if (byte < 0x20 || byte == 0x7F || byte == '/' || (leading && byte == '.')) {
            safe += '_';
        } else {
            safe += static_cast<char>(byte);
        }
        // leading stays true only while every byte so far was a dot, so "..x" becomes "__x" but
        // "a.b" keeps its dot.
        leading = leading && byte == '.';
    }
    if (safe.size() > maxBytes) {
        std::size_t cut = maxBytes;
        // safe[cut] is in range because safe is longer than cut; stepping back over continuation
        // bytes stops the cut at a character start, so "a" followed by a two-byte character, cut
        // at 2, becomes "a".
        while (cut > 0 && isContinuation(static_cast<unsigned char>(safe[cut])))
            --cut;
        safe.resize(cut);
    }
    return safe;
}

std::string MemoFileName::toString() const {
    const std::string tail = "-" + date + "-" + time + suffix(copy) + kExtension;
    // With copy 1 the tail is 1+10+1+8+4 = 24 bytes, leaving 231 bytes for the label; room drops
    // to 0 when the tail alone fills the limit.
    const std::size_t room = tail.size() < kMaxNameBytes ? kMaxNameBytes - tail.size() : 0;
    return safeLabel(label, room) + tail;
}

MemoFileName MemoFileName::firstFree(const std::string& folder, const std::string& label,
                                     const std::string& date, const std::string& time) {
    MemoFileName name{label, date, time, 1};
    for (;; ++name.copy) {
        std::error_code error;
        const auto status =
            std::filesystem::symlink_status(std::filesystem::path(folder) / name.toString(), error);
        // Anything but "nothing there" counts as taken; an unreadable folder fails the move later.
        if (status.type() == std::filesystem::file_type::not_found ||
            (error && status.type() == std::filesystem::file_type::none))
            return name;
    }
}

std::optional<MemoFileName> MemoFileName::parse(const std::string& fileName) {
    const std::string extension = kExtension;
    if (fileName.size() <= extension.size() ||
        fileName.compare(fileName.size() - extension.size(), extension.size(), extension) != 0 ||
        fileName.find('/') != std::string::npos || fileName.find('\0') != std::string::npos)
        return std::nullopt;
    std::string stem = fileName.substr(0, fileName.size() - extension.size());
    // "-<date>-<time>" at the end of what is left.
    const auto dateAndTimeEndAt = [&stem](std::size_t end) {
        // length is 20: a dash, ten date bytes, a dash and eight time bytes.
        const std::size_t length = 1 + kDateBytes + 1 + kTimeBytes;
        if (end < length)
            return false;
        const std::size_t at = end - length;
        return stem[at] == '-' && hasShape(stem, at + 1, kDateBytes, 4, 7, '_') &&
               stem[at + 1 + kDateBytes] == '-' &&
               hasShape(stem, at + 2 + kDateBytes, kTimeBytes, 2, 5, ':');
    };
    MemoFileName name;
    const std::size_t dash = stem.rfind('-');
    // In a plain name the last dash is the one before the time, and the 20 bytes before it are not
    // a date and time, so only a real copy suffix passes this test.
    if (dash != std::string::npos && dash + 1 < stem.size() && dateAndTimeEndAt(dash)) {
        const std::string digits = stem.substr(dash + 1);
        // digits[0] exists since dash + 1 < stem.size(); nine digits at most keeps stoi within
        // int, and a leading zero is refused so that "-02" does not read as copy 2.
        bool allDigits = digits.size() <= 9 && digits[0] != '0';
        for (char c : digits)
            allDigits = allDigits && isDigit(c);
        if (allDigits && std::stoi(digits) >= 2) {
            name.copy = std::stoi(digits);
            stem.resize(dash);
        } else if (allDigits) {
            return std::nullopt; // "-1" is never written
        }
    }
    // A suffix that is not all digits stays in the stem, and this check then fails on it.
    if (!dateAndTimeEndAt(stem.size()))
        return std::nullopt;
    const std::size_t labelBytes = stem.size() - (2 + kDateBytes + kTimeBytes);
    name.label = stem.substr(0, labelBytes);
    if (safeLabel(name.label, name.label.size()) != name.label)
        return std::nullopt; // never written by filing: hidden, or with control characters
    name.date = stem.substr(labelBytes + 1, kDateBytes);
    name.time = stem.substr(labelBytes + 2 + kDateBytes, kTimeBytes);
    return name;
}

} // namespace tavrel
