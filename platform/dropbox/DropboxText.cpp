/*
 * Thin text helpers for the Dropbox client: ASCII lower-casing, plus percent encoding and form
 * decoding passed on to PercentEncoding.
 */
#include "DropboxText.h"

#include "platform/files/PercentEncoding.h"

namespace tavrel::dropbox {

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string percentEncode(const std::string& text) {
    return PercentEncoding::encode(text);
}

std::string formDecode(const std::string& text) {
    return PercentEncoding::decode(text, true);
}

} // namespace tavrel::dropbox
