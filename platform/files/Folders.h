#pragma once

#include <string>

namespace tavrel {

// Where the app keeps its files. Documents and the temporary folder sit side by side under
// $XDG_DATA_HOME/tavrel so that filing a take is a rename on one file system.
class Folders {
  public:
    static std::string xdgDataHome();        // $XDG_DATA_HOME, or ~/.local/share
    static std::string xdgCacheHome();       // $XDG_CACHE_HOME, or ~/.cache
    static std::string dataHome();           // <xdgDataHome>/tavrel
    static std::string documentsDirectory(); // <dataHome>/Documents
    static std::string temporaryDirectory(); // <dataHome>/tmp/ (trailing slash, like the platform)
    static std::string resourcesDirectory(); // layouts, images, seed database

    // Resources: $TAVREL_RESOURCES, else what the app set from its own location, else the
    // build tree's copy.
    static void setResourcesDirectory(const std::string& path);
    // Sets the resources beside a program in `binaryDir`: <prefix>/share/tavrel when installed,
    // ../resources in a build tree. Nothing when $TAVREL_RESOURCES is set or neither is there.
    static void locateResourcesNear(const std::string& binaryDir);

    // Creates the directory and any missing parents; true when it exists afterwards.
    static bool ensureDirectory(const std::string& path);

    static bool fileExists(const std::string& path);
    static std::string join(const std::string& dir, const std::string& name);
    // Renames within one file system and never replaces an existing file (false, errno set,
    // when `to` exists or the rename fails). A file still open for writing keeps receiving
    // its end under the new name.
    static bool moveWithoutReplacing(const std::string& from, const std::string& to);
};

} // namespace tavrel
