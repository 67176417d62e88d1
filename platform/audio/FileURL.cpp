/*
 * Turns a POSIX path string into a heap handle that holds an absolute path. A relative path is
 * joined to the current directory when the handle is made, so later directory changes do not
 * affect it. The caller owns each handle and frees it with CFRelease.
 */
#include "FileURL.h"

#include <cstring>
#include <unistd.h>
#include <vector>

struct OpaqueFileURL {
    std::string path;
};

CFURLRef CFURLCreateWithFileSystemPath(const std::string& filePath, CFURLPathStyle pathStyle,
                                       bool isDirectory) {
    (void)isDirectory;
    // Only the POSIX style is accepted. isDirectory plays no part in the result.
    if (pathStyle != kCFURLPOSIXPathStyle || filePath.empty() ||
        filePath.find('\0') != std::string::npos)
        return nullptr;
    std::string path = filePath;
    if (path[0] != '/') {
        // For example, "a.wav" read with /tmp as the working directory becomes "/tmp/a.wav". A
        // directory name longer than this 4096-byte buffer makes getcwd fail, and the call returns
        // null.
        std::vector<char> cwd(4096);
        if (!::getcwd(cwd.data(), cwd.size()))
            return nullptr;
        path = std::string(cwd.data()) + "/" + path;
    }
    return new OpaqueFileURL{path};
}

CFURLRef CFURLCreateWithFileSystemPath(const char* filePath, CFURLPathStyle pathStyle,
                                       bool isDirectory) {
    if (!filePath)
        return nullptr;
    return CFURLCreateWithFileSystemPath(std::string(filePath), pathStyle, isDirectory);
}

void CFRelease(CFURLRef url) {
    delete url;
}

std::string CFURLGetPath(CFURLRef url) {
    return url ? url->path : std::string();
}
