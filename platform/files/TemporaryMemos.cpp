/*
 * Recognises the hidden names that memos are written under before being moved into place, and
 * deletes regular files of that form left in a folder.
 */
#include "TemporaryMemos.h"

#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace tavrel {

bool TemporaryMemos::isTemporaryName(const std::string& name) {
    const std::size_t suffix = kSuffixBytes + 1;
    // The suffix is a dot and six characters. For ".take.caf.a1B2c3", the size is 16, the dot is
    // at index 9 and the stem is "take.caf".
    if (name.size() <= 1 + suffix || name[0] != '.' || name[name.size() - suffix] != '.')
        return false;
    for (std::size_t i = name.size() - kSuffixBytes; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    const std::string stem = name.substr(1, name.size() - 1 - suffix);
    // A stem of exactly kStemBytes bytes is accepted without ".caf", because it is a name cut to
    // that length.
    return (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".caf") == 0) ||
           stem.size() == kStemBytes;
}

std::vector<std::string> TemporaryMemos::removeLeftovers(const std::string& folder) {
    std::vector<std::string> removed;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return removed;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        // fstatat without following links means a symlink or directory with such a name is never
        // removed; "." and ".." are too short to match.
        if (!isTemporaryName(name) ||
            ::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) {
            platformLog("Removed %s, left by an import or a trim that was cut short",
                        Folders::join(folder, name).c_str());
            removed.push_back(name);
        }
    }
    ::closedir(dir);
    return removed;
}

} // namespace tavrel
