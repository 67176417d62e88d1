#pragma once

#include <string>
#include <string_view>

namespace tavrel::cli {

// JSON string literals for the tool's --json output.
class JsonText {
  public:
    // `text` as a quoted JSON string; bytes that are not valid UTF-8 become U+FFFD.
    static std::string quote(std::string_view text);
    // The same, appended to `out` (a listing of thousands makes no string per field).
    static void appendQuoted(std::string& out, std::string_view text);
};

} // namespace tavrel::cli
