#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tavrel {

// The memo file naming rule "<label>-<yyyy_MM_dd>-<HH:mm:ss>[-N].caf". The label part is made
// safe for a single file name; the label itself is stored elsewhere exactly as typed.
class MemoFileName {
  public:
    // Longest file name most Linux file systems accept, in bytes.
    static constexpr std::size_t kMaxNameBytes = 255;

    std::string label;
    std::string date;
    std::string time;
    // 1 for the plain name, 2 and up for "-2", "-3"... when the plain name was taken.
    int copy = 1;

    // The file name, with the label part made safe and cut so the whole name fits.
    std::string toString() const;

    // The first name of this label, date and time not taken in the folder.
    static MemoFileName firstFree(const std::string& folder, const std::string& label,
                                  const std::string& date, const std::string& time);

    // Reads a name back; nothing when it does not follow the rule.
    static std::optional<MemoFileName> parse(const std::string& fileName);

    // The label as it can stand in a file name within maxBytes bytes: "/", NUL and control
    // characters become "_", leading dots become "_" (no hidden or relative names), and the
    // text is cut on a UTF-8 character boundary.
    static std::string safeLabel(const std::string& label, std::size_t maxBytes);
};

} // namespace tavrel
