/*
 * Checks that DataFolderLock lets one holder at a time own a data folder. acquire() creates the
 * folder and writes the holder's process id into instance.lock. Any other opening then gets Busy
 * and that id until the holder is destroyed. A folder that cannot be created gives Failed, with
 * the path in the error.
 */
#include "platform/files/DataFolderLock.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using tavrel::DataFolderLock;

TEST(DataFolderLock, OneHolderAtATimeAndTheOthersLearnWho) {
    tavrel::testing::TestHome home;
    const std::string folder = home.filePath("data/tavrel");
    auto first = std::make_unique<DataFolderLock>(folder);
    ASSERT_EQ(first->acquire(), DataFolderLock::Result::Acquired);
    std::ifstream recorded(folder + "/instance.lock");
    long pid = 0;
    recorded >> pid;
    EXPECT_EQ(pid, ::getpid());

    // flock() locks belong to the open file: a second opening is turned away like another
    // process would be.
    DataFolderLock second(folder);
    EXPECT_EQ(second.acquire(), DataFolderLock::Result::Busy);
    EXPECT_EQ(second.holder(), ::getpid());
    EXPECT_FALSE(second.isHeld());

    first.reset();
    EXPECT_EQ(second.acquire(), DataFolderLock::Result::Acquired);
}

TEST(DataFolderLock, AFolderThatCannotBeMadeFailsWithAReason) {
    tavrel::testing::TestHome home;
    std::ofstream(home.filePath("plain-file")) << "x";
    // The regular file plain-file stands where a directory must be, so the folder cannot be
    // created.
    DataFolderLock lock(home.filePath("plain-file/tavrel"));
    EXPECT_EQ(lock.acquire(), DataFolderLock::Result::Failed);
    EXPECT_NE(lock.error().find("plain-file/tavrel"), std::string::npos) << lock.error();
}
