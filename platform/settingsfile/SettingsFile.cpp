/*
 * Reads Qt's INI settings format without Qt: parse() walks the text line by line, percent-decodes
 * section and key names, joins them as "section/key" and stores each value after unescapeValue()
 * undoes Qt's quoting and escapes. Lookups then read the flat map.
 */
#include "SettingsFile.h"

#include "platform/files/PercentEncoding.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tavrel {

namespace {

// Encodes a code point as 1 to 3 UTF-8 bytes; e.g. 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | ((code >> 12) & 0x0F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string trim(const std::string& text) {
    // Carriage returns are stripped too, so files with CRLF line ends parse like LF ones.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A value as Qt writes a string: parts in double quotes where it holds ',', ';', '=' or edge
// spaces; backslash escapes (\a \b \f \n \r \t \v \" \\ \xHEX, octal); text is UTF-8.
std::string unescapeValue(const std::string& raw) {
    std::string out;
    // Quotes only toggle this state and are never copied; inside them spaces, tabs and separators
    // are kept as written.
    bool quoted = false;
    std::size_t trailingSpaces = 0; // unquoted spaces at the end are dropped
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
            trailingSpaces = 0;
            continue;
        }
        // A backslash as the last character has nothing to escape and is kept as a plain one.
        if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            trailingSpaces = 0;
            switch (e) {
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x': {
                unsigned long code = 0;
                // Takes every following hex digit, so \x41 gives A.
                while (i + 1 < raw.size() && PercentEncoding::hexValue(raw[i + 1]) >= 0)
                    code =
                        code * 16 + static_cast<unsigned long>(PercentEncoding::hexValue(raw[++i]));
                appendUtf8(out, code);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    unsigned long code = static_cast<unsigned long>(e - '0');
                    // Octal digits are taken greedily the same way: \101 gives A.
                    while (i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7')
                        code = code * 8 + static_cast<unsigned long>(raw[++i] - '0');
                    appendUtf8(out, code);
                } else {
                    out += e; // \" \\ \' \? and anything else stand for themselves
                }
            }
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t')) {
            if (out.empty())
                continue; // leading space
            // Example: raw `  a b  ` skips the two leading spaces, counts the two trailing ones
            // and yields "a b"; quoted "a " keeps its space.
            ++trailingSpaces;
        } else {
            trailingSpaces = 0;
        }
        out += c;
    }
    out.resize(out.size() - trailingSpaces);
    // A string starting with '@' is written with a second one; other '@' values are Qt types.
    if (out.rfind("@@", 0) == 0)
        out.erase(0, 1);
    return out;
}

} // namespace

std::string SettingsFile::defaultPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only when absolute; with HOME unset as well, the path starts at
    // /.config.
    std::string base = config != nullptr && config[0] == '/' ? config : "";
    if (base.empty()) {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.config";
    }
    return base + "/tavrel/tavrel.conf";
}

SettingsFile SettingsFile::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that did not open gives no characters, so parse() sees empty text.
    text << in.rdbuf();
    return parse(text.str());
}

SettingsFile SettingsFile::parse(const std::string& text) {
    SettingsFile settings;
    std::string section;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string trimmed = trim(line);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#')
            continue;
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            // Section names are percent-encoded in the file, like keys.
            section = PercentEncoding::decode(trimmed.substr(1, trimmed.size() - 2));
            continue;
        }
        const auto equals = trimmed.find('=');
        // Lines without '=' are ignored; the value is everything after the first '='.
        if (equals == std::string::npos)
            continue;
        std::string key = PercentEncoding::decode(trim(trimmed.substr(0, equals)));
        // Keys before any section header and in [General] stay top-level; e.g. user=a under [mail]
        // is stored as mail/user.
        if (!section.empty() && section != "General")
            key = section + "/" + key;
        // A repeated key replaces the earlier value.
        settings.values_[key] = unescapeValue(trimmed.substr(equals + 1));
    }
    return settings;
}

std::optional<std::string> SettingsFile::string(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

std::string SettingsFile::string(const std::string& key, const std::string& fallback) const {
    return string(key).value_or(fallback);
}

} // namespace tavrel
