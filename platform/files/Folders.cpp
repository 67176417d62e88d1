#include "Folders.h"

#include <cstdlib>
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

bool Folders::ensureDirectory(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

bool Folders::fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string Folders::join(const std::string& dir, const std::string& name) {
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

} // namespace tavrel
