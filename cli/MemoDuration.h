#pragma once

#include <optional>
#include <string>

namespace tavrel::cli {

// How long a memo's file plays, read from its header.
class MemoDuration {
  public:
    // Seconds; none when the file is missing or not a readable audio file.
    static std::optional<double> of(const std::string& path);
};

} // namespace tavrel::cli
