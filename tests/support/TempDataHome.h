#pragma once

#include "TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

// Gives each test its own home, so documents and the database start empty, and removes it
// afterwards. Tests run in parallel processes; a shared folder would mix their databases.
class TempDataHome : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_ = std::make_unique<tavrel::testing::TestHome>();
        home_ = temp_->path();
        ::unsetenv("TAVREL_RESOURCES");
    }
    void TearDown() override { temp_.reset(); }

    std::unique_ptr<tavrel::testing::TestHome> temp_;
    std::filesystem::path home_;
};
