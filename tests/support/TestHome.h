#pragma once

#include <string>

namespace tavrel::testing {

// A temporary home for one test: XDG data, config and cache folders of its own under the system's
// temporary folder, so nothing touches the user's home and parallel tests never share a
// database. Removed, with everything in it, when destroyed.
class TestHome {
  public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::string& path() const { return path_; }
    std::string filePath(const std::string& name) const { return path_ + "/" + name; }
    std::string dataHome() const { return filePath("data"); }
    std::string configHome() const { return filePath("config"); }
    std::string cacheHome() const { return filePath("cache"); }

  private:
    std::string path_;
};

// The reference files made by other tools: $TAVREL_TESTDATA, else the build's shared folder.
std::string testDataDir();

} // namespace tavrel::testing
