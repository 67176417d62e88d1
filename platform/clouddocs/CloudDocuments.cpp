/*
 * Holds the base class's helper for opening a copy's source, and the name rules both back-ends
 * share: which names are plain files, how temporary copy names are made and recognised, how a
 * reason is handed back, and how a path's folder is found.
 */
#include "CloudDocuments.h"

#include "CloudNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace tavrel {

CloudDocuments::~CloudDocuments() = default;

int CloudDocuments::openSource(const std::string& localPath, std::string* error) {
    const int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // The reason is taken while errno still belongs to the failed open, before any close; a
    // directory or a device may open but is refused here.
    const char* why = fd < 0                                              ? std::strerror(errno)
                      : ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ? "not a file"
                                                                          : nullptr;
    if (why == nullptr)
        return fd;
    if (fd >= 0)
        ::close(fd);
    cloudnames::setError(error, "could not read " + localPath + ": " + why);
    return -1;
}

namespace cloudnames {

namespace {
constexpr const char kPartMark[] = ".part-";
constexpr std::size_t kPartMarkLength = sizeof kPartMark - 1;
constexpr std::size_t kSuffixLength = 6;
// Keeps temporary names well inside the usual 255-byte limit of file and server names.
constexpr std::size_t kMaxStemBytes = 120;
} // namespace

bool isValidName(const std::string& name) {
    // The two-byte string puts the NUL in the set; a plain "/\0" literal would end at the NUL and
    // search for '/' alone.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::string temporaryNameFor(const std::string& name) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);

    std::string stem = name.substr(0, kMaxStemBytes);
    // Never cut a UTF-8 sequence in half: drop continuation bytes and the lead byte they follow.
    if (stem.size() < name.size()) {
        // Example: a three-byte character at bytes 119 to 121 straddles the cut; the continuation
        // byte at 120 pops byte 119, then byte 119 is a lead byte, so the stem keeps bytes 0 to
        // 118.
        while (!stem.empty() && (static_cast<unsigned char>(name[stem.size()]) & 0xC0) == 0x80)
            stem.pop_back();
    }
    std::string result = "." + stem + kPartMark;
    for (std::size_t i = 0; i < kSuffixLength; ++i)
        result += kLetters[pick(random)];
    return result;
}

bool isTemporaryName(const std::string& name) {
    // The shortest match is 13 bytes: a dot, ".part-" and six letters or digits, as in
    // "..part-a1B2c3"; only the start and the end are checked, so a stem with dots of its own
    // still matches.
    if (name.size() < 1 + kPartMarkLength + kSuffixLength || name[0] != '.')
        return false;
    const std::size_t mark = name.size() - kSuffixLength - kPartMarkLength;
    if (name.compare(mark, kPartMarkLength, kPartMark) != 0)
        return false;
    for (std::size_t i = name.size() - kSuffixLength; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

void setError(std::string* error, const std::string& text) {
    if (error != nullptr)
        *error = text;
}

// Examples: "a/b.caf" gives "a", "/x" gives "/", and "x" gives ".".
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace cloudnames
} // namespace tavrel
