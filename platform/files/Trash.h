#pragma once

#include <string>

namespace tavrel {

// The user's trash can ($XDG_DATA_HOME/Trash, laid out as desktop file managers expect): a
// file moved there keeps a note of where it came from and when, so a file manager can show it
// and put it back.
class Trash {
  public:
    // Trash/files and Trash/info under $XDG_DATA_HOME (default ~/.local/share).
    static std::string directory();

    // Moves `path` into the trash under a name no other trashed file has. Returns that name
    // (in Trash/files), or empty when the file could not be moved; `error` then says why.
    static std::string moveToTrash(const std::string& path, std::string* error = nullptr);

    // The text of the .trashinfo note: the original path, percent-encoded, and the deletion
    // time in local time.
    static std::string infoText(const std::string& absolutePath, long long deletionTime);
};

} // namespace tavrel
