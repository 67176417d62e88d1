/*
 * Checks MemoFileName, which builds a name in the form label-date-time[-copy].caf. It replaces
 * unsafe characters in the label and cuts the label so the whole name fits in kMaxNameBytes
 * without splitting a UTF-8 sequence. It also parses names back and picks the first unused copy
 * number in a folder. Parameterized cases round-trip toString through parse. The parse tests list
 * names that are read and names that are refused, and the folder test checks firstFree against
 * entries already on disk.
 */
#include "DataManage/MemoFileName.h"
#include "TempDataHome.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

using namespace tavrel;

namespace {

const std::string kDate = "2013_05_05";
const std::string kTime = "14:03:09";
const std::string kTail = "-2013_05_05-14:03:09.caf";

// what becomes the test's name; label and copy are the inputs; fileName is the exact expected
// result.
struct NameCase {
    const char* what;
    std::string label;
    int copy;
    std::string fileName;
};

// Repeats part count times; used to build labels of two-byte characters.
std::string times(const std::string& part, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += part;
    return text;
}

const std::string kEmoji = "\xF0\x9F\x8E\x99"; // U+1F399, four bytes

// kTail is 24 bytes, so "very long" is 231 + 24 = 255 bytes. With 229 'a' plus a four-byte
// character the label would be 233, so the character is dropped whole. 115 two-byte pairs make
// 230, and a 116th pair would pass 231. A copy suffix takes bytes from the label: "-2" leaves 229,
// and "-12" leaves 228. The two-byte control \xC2\x85 becomes a single underscore.
const NameCase kNames[] = {
    {"plain", "Work", 1, "Work" + kTail},
    {"no label checked", "(null)", 1, "(null)" + kTail},
    {"slash", "a/b", 1, "a_b" + kTail},
    {"nul", std::string("A\0B", 3), 1, "A_B" + kTail},
    {"newline", "A\nB", 1, "A_B" + kTail},
    {"controls", "\tA\x7F\xC2\x85", 1, "_A__" + kTail},
    {"leading dot", ".hidden", 1, "_hidden" + kTail},
    {"parent folder", "../x", 1, "___x" + kTail},
    {"inner dots stay", "a..b.", 1, "a..b." + kTail},
    {"emoji", kEmoji + " Work", 1, kEmoji + " Work" + kTail},
    {"very long", std::string(10000, 'a'), 1, std::string(231, 'a') + kTail},
    {"cut inside a four-byte character", std::string(229, 'a') + kEmoji, 1,
     std::string(229, 'a') + kTail},
    {"cut inside a two-byte character", times("\xC3\xA9", 200), 1, times("\xC3\xA9", 115) + kTail},
    {"second copy", "Work", 2, "Work-2013_05_05-14:03:09-2.caf"},
    {"copy suffix counts against the limit", std::string(229, 'a') + kEmoji, 2,
     std::string(229, 'a') + "-2013_05_05-14:03:09-2.caf"},
    {"long label with a two-digit copy", std::string(300, 'b'), 12,
     std::string(228, 'b') + "-2013_05_05-14:03:09-12.caf"},
};

class MemoFileNameRule : public ::testing::TestWithParam<NameCase> {};

} // namespace

TEST_P(MemoFileNameRule, NameIsSafeBoundedAndReadsBack) {
    const NameCase& c = GetParam();
    // The copy number is given, not chosen, so no folder is consulted.
    const MemoFileName name{c.label, kDate, kTime, c.copy};
    const std::string fileName = name.toString();
    EXPECT_EQ(fileName, c.fileName);
    EXPECT_LE(fileName.size(), MemoFileName::kMaxNameBytes);

    const std::optional<MemoFileName> back = MemoFileName::parse(fileName);
    ASSERT_TRUE(back.has_value());
    // The label read back is the cleaned and cut one: the expected name up to its "-date-time".
    EXPECT_EQ(back->label, c.fileName.substr(0, c.fileName.rfind("-" + kDate + "-" + kTime)));
    EXPECT_EQ(back->date, kDate);
    EXPECT_EQ(back->time, kTime);
    EXPECT_EQ(back->copy, c.copy);
    // Parsing then printing must give back the very same name.
    EXPECT_EQ(back->toString(), fileName);
}

// gtest test names allow only letters, digits and underscores, so every other character in what
// becomes '_'.
INSTANTIATE_TEST_SUITE_P(Labels, MemoFileNameRule, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             std::string id;
                             for (const char* p = info.param.what; *p != '\0'; ++p)
                                 id += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return id;
                         });

TEST(MemoFileNameParse, ReadsLabelDateTimeAndCopy) {
    struct Case {
        std::string fileName;
        std::string label;
        std::string date;
        std::string time;
        int copy;
    };
    // parse takes the last date-time in the name, so a label may hold hyphens, digits or even a
    // date-time of its own. A trailing "-N" before .caf is the copy.
    const Case cases[] = {
        {"Work-2013_05_01-10:20:30.caf", "Work", "2013_05_01", "10:20:30", 1},
        {"a-b-2013_05_01-10:20:30-7.caf", "a-b", "2013_05_01", "10:20:30", 7},
        {"2012_01_01-00:00:00-2013_05_01-10:20:30.caf", "2012_01_01-00:00:00", "2013_05_01",
         "10:20:30", 1},
        {"Take-3-2013_05_01-10:20:30-3.caf", "Take-3", "2013_05_01", "10:20:30", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const std::optional<MemoFileName> name = MemoFileName::parse(c.fileName);
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(name->label, c.label);
        EXPECT_EQ(name->date, c.date);
        EXPECT_EQ(name->time, c.time);
        EXPECT_EQ(name->copy, c.copy);
    }
}

TEST(MemoFileNameParse, RefusesNamesOffTheRule) {
    // Refused names include a "-1" copy (the first copy has no suffix), a leading zero, an empty
    // copy, the wrong extension or date form, a missing separator, and labels toString never
    // produces: a leading dot, a newline or a NUL.
    const std::string names[] = {
        "recordedFile.caf",
        ".caf",
        "Work-2013_05_01-10:20:30.txt",
        "Work-2013_05_01-10:20:30.caf.part",
        "Work-2013_05_01-10-20-30.caf",
        "Work-13_05_01-10:20:30.caf",
        "Work-2013_05_01.caf",
        "Work2013_05_01-10:20:30.caf",
        "Work-2013_05_01-10:20:30-1.caf",
        "Work-2013_05_01-10:20:30-02.caf",
        "Work-2013_05_01-10:20:30-.caf",
        ".hidden-2013_05_01-10:20:30.caf",
        "A\nB-2013_05_01-10:20:30.caf",
        std::string("A\0B-2013_05_01-10:20:30.caf", 27),
    };
    for (const std::string& name : names)
        EXPECT_FALSE(MemoFileName::parse(name).has_value()) << name;
}

class MemoFileNameFolder : public TempDataHome {};

// firstFree starts at copy 1, which has no suffix, and counts up past taken names.
TEST_F(MemoFileNameFolder, TakenNamesGetTheNextFreeCopy) {
    const std::string folder = home_.string();
    auto first = [&] { return MemoFileName::firstFree(folder, "Work", kDate, kTime); };
    EXPECT_EQ(first().toString(), "Work" + kTail);

    std::ofstream(home_ / ("Work" + kTail)) << "first";
    EXPECT_EQ(first().toString(), "Work-2013_05_05-14:03:09-2.caf");

    // Anything under the name takes it, a folder or a dangling link as much as a file.
    std::filesystem::create_directory(home_ / "Work-2013_05_05-14:03:09-2.caf");
    // A dangling link still takes its name, so the free check must see the entry itself and not
    // its target.
    std::filesystem::create_symlink(home_ / "gone", home_ / "Work-2013_05_05-14:03:09-3.caf");
    EXPECT_EQ(first().copy, 4);
    EXPECT_EQ(first().toString(), "Work-2013_05_05-14:03:09-4.caf");

    // Another label's or another second's name is no obstacle.
    EXPECT_EQ(MemoFileName::firstFree(folder, "Home", kDate, kTime).copy, 1);
    EXPECT_EQ(MemoFileName::firstFree(folder, "Work", kDate, "14:03:10").copy, 1);
}
