/*
 * Derives the app's folders from the XDG environment variables, with the home directory as
 * fallback. Finds the resources folder by a fixed precedence, with a setting guarded by a mutex.
 * Also wraps std::filesystem calls that report failure by their result rather than by exceptions,
 * and a rename that refuses to replace an existing file.
 */
#include "Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

#ifndef TAVREL_BUILD_RESOURCES_DIR
#define TAVREL_BUILD_RESOURCES_DIR ""
#endif

namespace fs = std::filesystem;

namespace tavrel {

namespace {
std::mutex gResourcesMutex;
std::string gResourcesDir;

std::string homeDirectory() {
    // Tries HOME first, then the password database, then /tmp, so a path is always returned.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return "/tmp";
}
} // namespace

std::string Folders::xdgDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG rules ignore relative paths.
    return (xdg != nullptr && xdg[0] == '/') ? std::string(xdg) : homeDirectory() + "/.local/share";
}

std::string Folders::xdgCacheHome() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    return (xdg != nullptr && xdg[0] == '/') ? std::string(xdg) : homeDirectory() + "/.cache";
}

std::string Folders::dataHome() {
    return join(xdgDataHome(), "tavrel");
}

std::string Folders::documentsDirectory() {
    return join(dataHome(), "Documents");
}

std::string Folders::temporaryDirectory() {
    return join(dataHome(), "tmp") + "/";
}

std::string Folders::resourcesDirectory() {
    // The environment variable always wins and is read afresh on each call. Next comes a set
    // directory, then the compiled-in path, which is empty when none was defined.
    if (const char* env = std::getenv("TAVREL_RESOURCES"); env != nullptr && *env != '\0')
        return env;
    std::lock_guard<std::mutex> lock(gResourcesMutex);
    if (!gResourcesDir.empty())
        return gResourcesDir;
    return TAVREL_BUILD_RESOURCES_DIR;
}

void Folders::setResourcesDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(gResourcesMutex);
    gResourcesDir = path;
}

void Folders::locateResourcesNear(const std::string& binaryDir) {
    if (const char* env = std::getenv("TAVREL_RESOURCES"); env != nullptr && *env != '\0')
        return;
    std::error_code ec;
    for (const char* relative : {"../share/tavrel", "../resources"}) {
        const std::filesystem::path candidate = std::filesystem::path(binaryDir) / relative;
        // Info.plist marks a resources folder; the first of the two candidates that has one is
        // used.
        if (std::filesystem::exists(candidate / "Info.plist", ec)) {
            setResourcesDirectory(std::filesystem::canonical(candidate, ec).string());
            return;
        }
    }
}

bool Folders::ensureDirectory(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // The creation error is ignored: a directory that already exists still counts as success.
    return fs::is_directory(path, ec);
}

bool Folders::fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// join("", "a") is "a" and join("/x/", "a") is "/x/a", so no slash is doubled.
std::string Folders::join(const std::string& dir, const std::string& name) {
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

bool Folders::moveWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // The fallback runs only when the file system or kernel lacks the no-replace rename; any other
    // error, such as EEXIST, is returned as it is.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without no-replace renames: a hard link refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace tavrel
