// Which container file is which memo's copy: paired by name and size, one copy per memo, and
// the name a new copy takes.
#include "backup/CloudCopies.h"
#include "TestHome.h"
#include "platform/clouddocs/FolderDocuments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <optional>
#include <set>
#include <string>
#include <vector>

using tavrel::CloudCopies;
using tavrel::Outcome;
using Entry = tavrel::CloudDocuments::Entry;

namespace {

// One family of names for a single moment (the plain name and its -2 and -3 variants), plus the
// same moment under another label.
constexpr const char kWork[] = "Work-2020_02_02-02:02:02.caf";
constexpr const char kWork2[] = "Work-2020_02_02-02:02:02-2.caf";
constexpr const char kWork3[] = "Work-2020_02_02-02:02:02-3.caf";
constexpr const char kHome[] = "Home-2020_02_02-02:02:02.caf";

// The entry's third field is left at 0. Passing sizeKnown as false stands for a listing that gave
// no size.
Entry file(const std::string& name, std::uint64_t size, bool sizeKnown = true) {
    Entry entry{name, size, 0};
    entry.sizeKnown = sizeKnown;
    return entry;
}

// The name each memo is paired with ("" for none).
std::vector<std::string> paired(const std::vector<CloudCopies::Memo>& memos,
                                const std::vector<Entry>& files) {
    std::vector<std::string> names;
    // pair returns one optional index into files for each memo, in memo order. No match becomes
    // "".
    for (const std::optional<std::size_t>& i : CloudCopies::pair(memos, files))
        names.push_back(i ? files[*i].name : "");
    return names;
}

} // namespace

TEST(CloudCopies, PairsEachMemoWithOneCopyOfItsSize) {
    struct Case {
        const char* what;
        std::vector<CloudCopies::Memo> memos;
        std::vector<Entry> files;
        std::vector<std::string> expected;
    };
    // In these cases a Memo is written as the name its label gives, then its own file name, then
    // its size. In the fourth case the second memo owns kWork by its file name, so the first memo
    // takes kWork3 even though it is listed first.
    const std::vector<Case> cases = {
        {"same-second memos each have their own copy",
         {{kWork, kWork, 10}, {kWork, kWork2, 20}},
         {file(kWork, 10), file(kWork2, 20)},
         {kWork, kWork2}},
        {"same-second memos of one size are not both taken by the plain name",
         {{kWork, kWork, 10}, {kWork, kWork2, 10}},
         {file(kWork, 10)},
         {kWork, ""}},
        {"a copy under another -N name of the family is found",
         {{kWork, kWork2, 20}},
         {file(kWork, 10), file(kWork3, 20)},
         {kWork3}},
        {"a memo's own name is its copy even when another memo's family holds it first",
         {{kWork, kWork3, 20}, {kWork, kWork, 20}},
         {file(kWork, 20), file(kWork3, 20)},
         {kWork3, kWork}},
        {"a name outside the rule is its own copy",
         {{"None-2012_03_04-05:06:07.caf", "nodate.caf", 5}},
         {file("nodate.caf", 5)},
         {"nodate.caf"}},
        {"a re-labelled memo wants a copy under its new label",
         {{kHome, kWork, 10}},
         {file(kWork, 10)},
         {""}},
        {"another size is not the copy", {{kWork, kWork, 10}}, {file(kWork, 11)}, {""}},
        {"an unknown size is never the copy", {{kWork, kWork, 10}}, {file(kWork, 10, false)}, {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paired(c.memos, c.files), c.expected) << c.what;
}

// freeNameFor starts from the label's plain name and moves to the next free -N. With kWork and
// kWork2 taken, the result is kWork3.
TEST(CloudCopies, ANewCopyTakesTheFirstFreeNameOfItsFamily) {
    struct Case {
        const char* what;
        CloudCopies::Memo memo;
        std::set<std::string> taken;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"the plain name when free", {kWork, kWork, 1}, {}, kWork},
        {"the next -N when taken", {kWork, kWork, 1}, {kWork, kWork2}, kWork3},
        {"its own -N name when free", {kWork, kWork3, 1}, {kWork}, kWork3},
        {"a re-labelled memo's copy goes under the new label", {kHome, kWork, 1}, {}, kHome},
        {"a name outside the rule is not kept",
         {"None-2012_03_04-05:06:07.caf", "x.caf", 1},
         {},
         "None-2012_03_04-05:06:07.caf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CloudCopies::freeNameFor(c.memo, c.taken), c.expected) << c.what;
    EXPECT_EQ(CloudCopies::nameVariant("notes.caf", 2), "notes-2.caf");
    // nameVariant replaces an existing -N suffix rather than adding a second one, and puts it
    // before the extension.
    EXPECT_EQ(CloudCopies::nameVariant(kWork2, 3), kWork3);
}

// kWork pairs with the memo's file and kHome matches its name and size, so only kWork2 and
// other.caf count as missing. notes.txt is left out as well.
TEST(CloudCopies, WhatALibraryLacksIsNeitherPairedNorOfTheSameNameAndSize) {
    // A re-labelled memo has two copies: the old one matches its file, the new one its name.
    const std::vector<CloudCopies::Memo> here = {{kHome, kWork, 10}};
    const std::vector<Entry> files = {file(kWork, 10), file(kHome, 10), file(kWork2, 10),
                                      file("other.caf", 3), file("notes.txt", 3)};
    std::vector<std::string> missing;
    for (const Entry& entry : CloudCopies::missingFrom(here, files))
        missing.push_back(entry.name);
    EXPECT_EQ(missing, (std::vector<std::string>{kWork2, "other.caf"}));
}

// Deleting a memo deletes its copies and never another memo's, in a real folder container.
TEST(CloudCopies, ADeletedMemoTakesOnlyItsOwnCopiesAlong) {
    tavrel::testing::TestHome home;
    // Real files on disk, so copiesOf reads sizes from an actual folder listing.
    const std::string documents = home.filePath("cloud/Documents");
    std::filesystem::create_directories(documents);
    const auto put = [&](const std::string& name, std::size_t size) {
        std::ofstream(documents + "/" + name, std::ios::binary) << std::string(size, 'x');
    };
    // Two same-second memos of one size, another device's memo of the same name as a third
    // memo here, and the old copy of a re-labelled memo.
    put(kWork, 10);
    put(kWork2, 10);
    put("None-2020_02_02-02:02:02.caf", 99);
    put(kHome, 30);
    put("Old-2020_02_02-02:02:02.caf", 30);
    // The container's root is the cloud folder, and the files above are under its Documents
    // folder.
    tavrel::FolderDocuments container(home.filePath("cloud"));
    const CloudCopies::Memo first{kWork, kWork, 10};
    const CloudCopies::Memo second{kWork, kWork2, 10};
    const CloudCopies::Memo none{"None-2020_02_02-02:02:02.caf", "None-2020_02_02-02:02:02.caf", 5};
    const CloudCopies::Memo relabelled{kHome, "Old-2020_02_02-02:02:02.caf", 30};
    struct Case {
        const char* what;
        CloudCopies::Memo gone;
        std::vector<CloudCopies::Memo> others;
        std::vector<std::string> expected;
    };
    // Each case deletes one memo, and the other three stay as the ones whose copies must be kept.
    // The none memo has size 5 but its file is 99 bytes, so that file is not its copy. The
    // re-labelled memo owns both its old file and the copy under its new label.
    for (const Case& c : std::vector<Case>{
             {"a same-second memo", second, {first, none, relabelled}, {kWork2}},
             {"the first of them", first, {second, none, relabelled}, {kWork}},
             {"a file of its name but another size is not its copy",
              none,
              {first, second, relabelled},
              {}},
             {"a re-labelled memo's copies, old and new",
              relabelled,
              {first, second, none},
              {kHome, "Old-2020_02_02-02:02:02.caf"}},
         }) {
        Outcome<std::vector<std::string>> copies =
            CloudCopies::copiesOf(container, c.gone, c.others);
        ASSERT_TRUE(copies.ok()) << copies.error();
        std::vector<std::string> names = std::move(*copies);
        // Sorted so the check does not depend on the order in which copiesOf returns names.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.expected) << c.what;
    }
}
