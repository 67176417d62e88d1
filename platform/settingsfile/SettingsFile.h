#pragma once

#include <map>
#include <optional>
#include <string>

namespace tavrel {

// The app's settings file read without Qt, for the command-line tool: the same file the app's
// UserDefaults writes ($XDG_CONFIG_HOME/tavrel/tavrel.conf, INI as Qt writes it). Read-only: the
// app owns the file.
class SettingsFile {
  public:
    // $XDG_CONFIG_HOME/tavrel/tavrel.conf, or ~/.config/tavrel/tavrel.conf.
    static std::string defaultPath();

    // Reads `path`; a missing or unreadable file reads as no settings.
    static SettingsFile load(const std::string& path = defaultPath());
    // Parses the text of such a file.
    static SettingsFile parse(const std::string& text);

    // A top-level key's value as text (booleans read "true"/"false"); none when unset.
    std::optional<std::string> string(const std::string& key) const;
    std::string string(const std::string& key, const std::string& fallback) const;

  private:
    std::map<std::string, std::string> values_;
};

} // namespace tavrel
