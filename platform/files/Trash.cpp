#include "Trash.h"

#include "Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tavrel {

namespace {

bool makeDirectory(const std::string& path) {
    // The trash holds what the user threw away: only they may look into it.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return fs::is_directory(path);
    return false;
}

std::string candidateName(const std::string& name, int attempt) {
    if (attempt == 1)
        return name;
    const std::string::size_type dot = name.rfind('.');
    // Appended, not "." + ...: GCC 12 at -O3 warns falsely (-Wrestrict) about that form.
    std::string suffix(1, '.');
    suffix += std::to_string(attempt);
    if (dot == std::string::npos || dot == 0)
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void setError(std::string* error, const std::string& text) {
    if (error != nullptr)
        *error = text;
}

} // namespace

std::string Trash::directory() {
    return Folders::join(Folders::xdgDataHome(), "Trash");
}

std::string Trash::infoText(const std::string& absolutePath, long long deletionTime) {
    std::string encoded;
    for (const unsigned char c : absolutePath) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::strchr("/-_.~", c) != nullptr) {
            encoded += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            encoded += escaped;
        }
    }
    const std::time_t when = static_cast<std::time_t>(deletionTime);
    std::tm local{};
    localtime_r(&when, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + encoded + "\nDeletionDate=" + date + "\n";
}

std::string Trash::moveToTrash(const std::string& path, std::string* error) {
    std::error_code ec;
    const fs::path source = fs::absolute(path, ec);
    struct stat st {};
    if (ec || ::lstat(source.c_str(), &st) != 0) {
        setError(error, "no file at " + path);
        return {};
    }
    const std::string trash = directory();
    const std::string files = Folders::join(trash, "files");
    const std::string info = Folders::join(trash, "info");
    if (!Folders::ensureDirectory(Folders::xdgDataHome()) || !makeDirectory(trash) ||
        !makeDirectory(files) || !makeDirectory(info)) {
        setError(error, "cannot create the trash folders in " + trash);
        return {};
    }
    const std::string note = infoText(source.string(), static_cast<long long>(std::time(nullptr)));
    const std::string name = source.filename().string();
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const std::string candidate = candidateName(name, attempt);
        const std::string infoPath = Folders::join(info, candidate + ".trashinfo");
        // The note is made first and exclusively: it reserves the name against other programs
        // trashing a file of the same name at the same moment.
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            setError(error, "cannot write " + infoPath + ": " + std::strerror(errno));
            return {};
        }
        const bool written = writeAll(fd, note);
        ::close(fd);
        const std::string target = Folders::join(files, candidate);
        struct stat existing {};
        if (!written || ::lstat(target.c_str(), &existing) == 0) {
            ::unlink(infoPath.c_str());
            if (!written) {
                setError(error, "cannot write " + infoPath);
                return {};
            }
            continue;
        }
        if (::rename(source.c_str(), target.c_str()) == 0)
            return candidate;
        if (errno == EXDEV) {
            fs::copy_file(source, target, fs::copy_options::none, ec);
            if (!ec && fs::remove(source, ec))
                return candidate;
            fs::remove(target, ec);
        }
        const std::string reason = std::strerror(errno);
        ::unlink(infoPath.c_str());
        setError(error, "cannot move " + source.string() + " to " + target + ": " + reason);
        return {};
    }
    setError(error, "no free name in the trash for " + name);
    return {};
}

} // namespace tavrel
