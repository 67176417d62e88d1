/*
 * Checks Trash against the trash layout under the data home. Each trashed file lands in
 * Trash/files, and a note under its name plus .trashinfo in Trash/info records its original path
 * and deletion time. moveToTrash and copyToTrash return the name used, which putBack and discard
 * then take. putBack puts the entry over whatever is at the path and removes both the entry and
 * its note. A missing source gives an empty name and an error, and files on another file system
 * are copied with their modification time.
 */
#include "platform/files/Trash.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

using tavrel::Trash;

namespace {

// Reads a whole file into a string; a file that cannot be opened gives an empty string.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(Trash, FilesOfOneNameEachGetTheirOwnEntryAndNote) {
    tavrel::testing::TestHome home;
    ::setenv("XDG_DATA_HOME", home.dataHome().c_str(), 1);
    const std::string folder = home.filePath("take folder");
    std::filesystem::create_directories(folder);
    const std::string source = folder + "/take:1.caf";
    std::vector<std::string> names;
    for (const char* text : {"first", "second", "third"}) {
        // The same path is written again each time, so each trashing must find a free name.
        std::ofstream(source) << text;
        std::string error;
        names.push_back(Trash::moveToTrash(source, &error));
        EXPECT_EQ(error, "");
        EXPECT_FALSE(std::filesystem::exists(source));
    }
    // A clash keeps the first name and puts .2, then .3, before the extension, after the whole
    // stem including its colon.
    EXPECT_EQ(names, (std::vector<std::string>{"take:1.caf", "take:1.2.caf", "take:1.3.caf"}));
    const std::string trash = home.dataHome() + "/Trash";
    EXPECT_EQ(Trash::directory(), trash);
    EXPECT_EQ(contentsOf(trash + "/files/take:1.2.caf"), "second");
    const std::string note = contentsOf(trash + "/info/take:1.3.caf.trashinfo");
    // The path in the note is percent-encoded: the space becomes %20 and the colon %3A.
    const std::string path = "Path=" + home.path() + "/take%20folder/take%3A1.caf\n";
    // rfind at position 0 tests for a prefix, because the deletion time differs on every run.
    EXPECT_EQ(note.rfind("[Trash Info]\n" + path + "DeletionDate=", 0), 0u) << note;
}

TEST(Trash, DeletionDateIsLocalTimeWithoutZone) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // With TZ set to UTC the local time is fixed, so the seconds value gives one exact text, and ü
    // is written as its two UTF-8 bytes.
    EXPECT_EQ(Trash::infoText("/a b/ü", 1709212455),
              "[Trash Info]\nPath=/a%20b/%C3%BC\nDeletionDate=2024-02-29T13:14:15\n");
}

TEST(Trash, AMissingFileIsAnErrorAndLeavesNoNote) {
    tavrel::testing::TestHome home;
    ::setenv("XDG_DATA_HOME", home.dataHome().c_str(), 1);
    std::string error;
    EXPECT_EQ(Trash::moveToTrash(home.filePath("nothing.caf"), &error), "");
    EXPECT_NE(error, "");
    EXPECT_FALSE(std::filesystem::exists(home.dataHome() + "/Trash/info/nothing.caf.trashinfo"));
}

// A file about to be replaced: the trash gets the same file under its name, the path keeps it.
TEST(Trash, CopyToTrashKeepsTheFileInPlaceAndPutBackReplacesWhatIsThere) {
    tavrel::testing::TestHome home;
    const std::string source = home.filePath("memo.caf");
    std::ofstream(source) << "original";
    std::string error;
    const std::string name = Trash::copyToTrash(source, &error);
    ASSERT_EQ(name, "memo.caf") << error;
    EXPECT_EQ(contentsOf(source), "original");
    EXPECT_EQ(contentsOf(Trash::filePath(name)), "original");
    EXPECT_TRUE(std::filesystem::exists(home.dataHome() + "/Trash/info/memo.caf.trashinfo"));

    // Replaced as a caller does: a new file renamed over it.
    std::ofstream(home.filePath("new.caf")) << "replacement";
    // Renaming a new file over the path leaves the contents of the trashed entry unchanged.
    std::filesystem::rename(home.filePath("new.caf"), source);
    EXPECT_EQ(contentsOf(Trash::filePath(name)), "original");
    ASSERT_TRUE(Trash::putBack(name, source, &error)) << error;
    EXPECT_EQ(contentsOf(source), "original");
    EXPECT_FALSE(std::filesystem::exists(Trash::filePath(name)));
    EXPECT_FALSE(std::filesystem::exists(home.dataHome() + "/Trash/info/memo.caf.trashinfo"));

    // The first putBack used up the entry, so a second one fails and leaves the file at the path
    // alone.
    EXPECT_FALSE(Trash::putBack(name, source, &error));
    EXPECT_NE(error.find("no longer in the trash"), std::string::npos) << error;
    EXPECT_EQ(contentsOf(source), "original");
}

TEST(Trash, DiscardRemovesTheEntryAndItsNote) {
    tavrel::testing::TestHome home;
    const std::string source = home.filePath("memo.caf");
    std::ofstream(source) << "original";
    const std::string name = Trash::copyToTrash(source);
    ASSERT_EQ(name, "memo.caf");
    Trash::discard(name);
    EXPECT_FALSE(std::filesystem::exists(Trash::filePath(name)));
    EXPECT_FALSE(std::filesystem::exists(home.dataHome() + "/Trash/info/memo.caf.trashinfo"));
    EXPECT_EQ(contentsOf(source), "original");
    // Put back before anything replaced it: the one file keeps its place and leaves the trash.
    std::string error;
    const std::string again = Trash::copyToTrash(source, &error);
    ASSERT_TRUE(Trash::putBack(again, source, &error)) << error;
    EXPECT_EQ(contentsOf(source), "original");
    EXPECT_FALSE(std::filesystem::exists(Trash::filePath(again)));
}

// /dev/shm (a tmpfs) against the test's home: moving, keeping and putting back copy the file,
// which arrives whole with its time.
TEST(Trash, FilesOnAnotherFileSystemAreCopied) {
    tavrel::testing::TestHome home;
    std::filesystem::create_directories(home.dataHome());
    struct stat shm {
    }, data{};
    // Different st_dev values put the two folders on separate file systems, where rename() fails
    // and Trash has to copy.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(home.dataHome().c_str(), &data) != 0 ||
        shm.st_dev == data.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "needs a writable /dev/shm on another file system than " << home.dataHome();
    std::string folder = "/dev/shm/tavrel-trash-XXXXXX";
    // mkdtemp replaces the XXXXXX inside the string itself, which is why folder is not const.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string moved = folder + "/moved.caf";
    const std::string kept = folder + "/kept.caf";
    std::ofstream(moved) << "moved";
    std::ofstream(kept) << "kept";
    // Sets both access and modification time to 1000000000 seconds so that the copy's time can be
    // told apart from the time of copying.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, moved.c_str(), old, 0);

    std::string error;
    const std::string movedName = Trash::moveToTrash(moved, &error);
    ASSERT_EQ(movedName, "moved.caf") << error;
    EXPECT_FALSE(std::filesystem::exists(moved));
    EXPECT_EQ(contentsOf(Trash::filePath(movedName)), "moved");
    struct stat trashed {};
    ASSERT_EQ(::stat(Trash::filePath(movedName).c_str(), &trashed), 0);
    EXPECT_EQ(trashed.st_mtim.tv_sec, 1000000000);

    const std::string keptName = Trash::copyToTrash(kept, &error);
    ASSERT_EQ(keptName, "kept.caf") << error;
    EXPECT_EQ(contentsOf(kept), "kept");
    EXPECT_EQ(contentsOf(Trash::filePath(keptName)), "kept");
    // Changing kept after the copy shows that putBack brings back the trashed contents, not the
    // current ones.
    std::ofstream(kept) << "changed";
    ASSERT_TRUE(Trash::putBack(keptName, kept, &error)) << error;
    EXPECT_EQ(contentsOf(kept), "kept");
    EXPECT_FALSE(std::filesystem::exists(Trash::filePath(keptName)));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    // Only kept.caf remains: moved.caf went to the trash, and putBack leaves no other file beside
    // it.
    EXPECT_EQ(left, std::vector<std::string>{"kept.caf"});
    std::filesystem::remove_all(folder);
}
