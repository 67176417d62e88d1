#pragma once

// A file location, made from a path.

#include <string>

struct OpaqueFileURL;
using CFURLRef = const OpaqueFileURL*;

enum CFURLPathStyle { kCFURLPOSIXPathStyle = 0 };

// Null when the path cannot name a file: a null or empty path, or one with a NUL byte.
// A relative path is taken from the current directory.
CFURLRef CFURLCreateWithFileSystemPath(const char* filePath, CFURLPathStyle pathStyle,
                                       bool isDirectory);
CFURLRef CFURLCreateWithFileSystemPath(const std::string& filePath, CFURLPathStyle pathStyle,
                                       bool isDirectory);
void CFRelease(CFURLRef url);

// The absolute path; empty for null.
std::string CFURLGetPath(CFURLRef url);
