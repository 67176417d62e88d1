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
    // (in Trash/files), or empty when the file could not be moved; `error` then says why. A file
    // on another file system is copied (and synced) before it is removed.
    static std::string moveToTrash(const std::string& path, std::string* error = nullptr);

    // Puts the file at `path` into the trash as moveToTrash does, but leaves `path` in place, for
    // a caller about to replace it by renaming another file over it (never by writing into it:
    // on the trash's file system the trashed entry is a second name of the same file; elsewhere
    // it is a synced copy). Returns the name in Trash/files, or empty with `error` set.
    static std::string copyToTrash(const std::string& path, std::string* error = nullptr);

    // Trash/files/<name>.
    static std::string filePath(const std::string& name);

    // Moves the trashed file `name` back to `destination`, replacing what is there, and drops
    // its note. From another file system it is copied beside `destination` and synced first, so
    // `destination` always holds a whole file. False with `error` set when it is no longer in
    // the trash or cannot be moved.
    static bool putBack(const std::string& name, const std::string& destination,
                        std::string* error = nullptr);

    // Removes a trashed file and its note: takes back a copyToTrash whose caller gave up.
    static void discard(const std::string& name);

    // The text of the .trashinfo note: the original path, percent-encoded, and the deletion
    // time in local time.
    static std::string infoText(const std::string& absolutePath, long long deletionTime);
};

} // namespace tavrel
