#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Gives each test its own XDG_DATA_HOME, so documents and the database start empty, and removes
// it afterwards. Tests run in parallel processes; a shared folder would mix their databases.
class TempDataHome : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::path(::testing::TempDir()) / "tavrel-store-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
        ::unsetenv("TAVREL_RESOURCES");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

    std::filesystem::path home_;
};
