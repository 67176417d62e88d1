#pragma once

// Small text helpers of the Dropbox client.

#include <string>

namespace tavrel::dropbox {

std::string lower(std::string text);
// Everything but A-Z a-z 0-9 - . _ ~ as %XX.
std::string percentEncode(const std::string& text);
// %XX and "+" (a space) decoded; a broken escape is kept as it is.
std::string formDecode(const std::string& text);

} // namespace tavrel::dropbox
