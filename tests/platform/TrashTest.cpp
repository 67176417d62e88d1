#include "platform/files/Trash.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

using tavrel::Trash;

namespace {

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
        std::ofstream(source) << text;
        std::string error;
        names.push_back(Trash::moveToTrash(source, &error));
        EXPECT_EQ(error, "");
        EXPECT_FALSE(std::filesystem::exists(source));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"take:1.caf", "take:1.2.caf", "take:1.3.caf"}));
    const std::string trash = home.dataHome() + "/Trash";
    EXPECT_EQ(Trash::directory(), trash);
    EXPECT_EQ(contentsOf(trash + "/files/take:1.2.caf"), "second");
    const std::string note = contentsOf(trash + "/info/take:1.3.caf.trashinfo");
    const std::string path = "Path=" + home.path() + "/take%20folder/take%3A1.caf\n";
    EXPECT_EQ(note.rfind("[Trash Info]\n" + path + "DeletionDate=", 0), 0u) << note;
}

TEST(Trash, DeletionDateIsLocalTimeWithoutZone) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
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
