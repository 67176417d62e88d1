#pragma once

#include <optional>
#include <string>

namespace tavrel::cli {

// How long memos' files play, read from their headers.
class MemoDuration {
  public:
    // Seconds; none when the file is missing or not a readable CAF file. One read of the file's
    // first block serves the whole header, so a list of thousands stays quick.
    static std::optional<double> of(const std::string& path);
};

} // namespace tavrel::cli
