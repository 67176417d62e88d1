/*
 * Checks how Folders builds the app's directories from XDG_DATA_HOME, XDG_CACHE_HOME and HOME. An
 * absolute XDG value is used as given, and a relative or missing one falls back to the usual
 * folder under HOME. setenv changes the whole test program's environment, and the values stay set
 * for the tests that follow.
 */
#include "platform/files/Folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

using tavrel::Folders;

TEST(Folders, DocumentsAndTemporaryShareTheDataHome) {
    ::setenv("XDG_DATA_HOME", "/tmp/tavrel-folders-test", 1);
    EXPECT_EQ(Folders::documentsDirectory(), "/tmp/tavrel-folders-test/tavrel/Documents");
    // The temporary directory ends in a slash; the documents directory does not.
    EXPECT_EQ(Folders::temporaryDirectory(), "/tmp/tavrel-folders-test/tavrel/tmp/");
}

TEST(Folders, RelativeXdgDataHomeIsIgnored) {
    ::setenv("XDG_DATA_HOME", "relative/dir", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(Folders::dataHome(), "/home/someone/.local/share/tavrel");
}

TEST(Folders, CacheHomeFollowsXdgCacheHomeWhenAbsolute) {
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CACHE_HOME", "/var/tmp/cache", 1);
    EXPECT_EQ(Folders::xdgCacheHome(), "/var/tmp/cache");
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
    EXPECT_EQ(Folders::xdgCacheHome(), "/home/someone/.cache");
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(Folders::xdgCacheHome(), "/home/someone/.cache");
}

TEST(Folders, EnsureDirectoryCreatesParents) {
    const std::string dir = ::testing::TempDir() + "/tavrel-ensure/a/b/c";
    EXPECT_TRUE(Folders::ensureDirectory(dir));
    EXPECT_TRUE(Folders::fileExists(dir));
}
