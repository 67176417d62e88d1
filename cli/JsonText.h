#pragma once

#include <string>

namespace tavrel::cli {

// JSON string literals for the tool's --json output.
class JsonText {
  public:
    // `text` as a quoted JSON string; bytes that are not valid UTF-8 become U+FFFD.
    static std::string quote(const std::string& text);
};

} // namespace tavrel::cli
