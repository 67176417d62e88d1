#pragma once

#include <string>

namespace tavrel {

// Names in URLs: the WebDAV container's file names, the Dropbox client's parameters.
class PercentEncoding {
  public:
    // Everything but A-Z a-z 0-9 - . _ ~ as %XX.
    static std::string encode(const std::string& text);
    // %XX decoded, and "+" as a space when `plusIsSpace` (form data); a broken escape is kept.
    static std::string decode(const std::string& text, bool plusIsSpace = false);
    // The value of one hexadecimal digit, or -1.
    static int hexValue(char c);
};

} // namespace tavrel
