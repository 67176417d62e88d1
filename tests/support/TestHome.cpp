/*
 * The constructor makes a unique folder with mkdtemp and throws when it cannot. It then points the
 * three XDG variables at data, config and cache paths inside that folder, without creating those
 * subfolders. The destructor removes the whole tree. testDataDir() prefers a non-empty
 * TAVREL_TESTDATA.
 */
#include "TestHome.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace tavrel::testing {

TestHome::TestHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-test-XXXXXX").string();
    // mkdtemp rewrites its argument in place, so it needs a writable, nul-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary home under " + pattern);
    path_ = buffer.data();
    ::setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cacheHome().c_str(), 1);
}

TestHome::~TestHome() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::string testDataDir() {
    const char* root = std::getenv("TAVREL_TESTDATA");
    return root != nullptr && *root != '\0' ? root : TAVREL_TESTDATA_DIR;
}

} // namespace tavrel::testing
