// One suite for every container back-end: a plain folder, and a WebDAV server (rclone) serving
// the same kind of folder. Both are checked through the files they leave on disk too.
#include "platform/clouddocs/FolderDocuments.h"
#include "platform/clouddocs/WebDavDocuments.h"

#include "TestHome.h"
#include "WebDavServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>

using tavrel::CloudDocuments;
using tavrel::Outcome;
using CopyResult = tavrel::CloudDocuments::CopyResult;
namespace fs = std::filesystem;

using cloudtest::Backend;
using cloudtest::contentsOf;

namespace {

constexpr const char kPassword[] = "pw-4711";

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    std::error_code code;
    for (const auto& item : fs::directory_iterator(dir, code))
        names.insert(item.path().filename().string());
    return names;
}

std::set<std::string> namesOf(const std::vector<CloudDocuments::Entry>& entries) {
    std::set<std::string> names;
    for (const auto& entry : entries)
        names.insert(entry.name);
    return names;
}

class CloudDocumentsTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        served_ = home_.filePath("served");
        fs::create_directories(served_);
        fs::create_directories(local_);
        if (GetParam() == Backend::Folder) {
            docs_ = std::make_unique<tavrel::FolderDocuments>(served_ + "/nested/container");
            return;
        }
        if (!cloudtest::RcloneServer::available())
            GTEST_SKIP() << "rclone is not installed (scripts/deps test installs it); the WebDAV "
                            "back-end is tested against rclone serve webdav";
        server_ = std::make_unique<cloudtest::RcloneServer>(served_, "u", kPassword, home_.path());
        ASSERT_TRUE(server_->ready()) << "rclone did not start:\n" << server_->log();
        docs_ =
            std::make_unique<tavrel::WebDavDocuments>(server_->url() + "nested/container", "u", [] {
                return Outcome<std::string>(kPassword);
            });
    }

    // Where either back-end keeps Documents on disk.
    std::string documentsOnDisk() const { return served_ + "/nested/container/Documents"; }

    void createDocuments() {
        const Outcome<> created = docs_->createDocuments();
        ASSERT_TRUE(created.ok()) << created.error();
    }

    // A local file to copy in.
    std::string localFile(const std::string& name, const std::string& bytes) {
        const std::string path = local_ + "/" + name;
        writeFile(path, bytes);
        return path;
    }

    CopyResult copyIn(const std::string& path, const std::string& name) {
        const CloudDocuments::CopyOutcome copy = docs_->copyIn(path, name);
        EXPECT_EQ(copy.result == CopyResult::Failed, !copy.error.empty()) << copy.error;
        return copy.result;
    }

    std::vector<CloudDocuments::Entry> list() {
        Outcome<std::vector<CloudDocuments::Entry>> entries = docs_->list();
        EXPECT_TRUE(entries.ok()) << entries.error();
        return entries.ok() ? std::move(*entries) : std::vector<CloudDocuments::Entry>{};
    }

    tavrel::testing::TestHome home_;
    std::string served_;
    std::string local_ = home_.filePath("local");
    std::unique_ptr<cloudtest::RcloneServer> server_;
    std::unique_ptr<CloudDocuments> docs_;
};

TEST_P(CloudDocumentsTest, MissingDocumentsIsCreatedWithTheFoldersAboveIt) {
    EXPECT_FALSE(docs_->documentsExists());
    const Outcome<std::vector<CloudDocuments::Entry>> missing = docs_->list();
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.error(), "");

    createDocuments();
    EXPECT_TRUE(fs::is_directory(documentsOnDisk()));
    EXPECT_TRUE(docs_->documentsExists());
    EXPECT_TRUE(list().empty());
    // Creating what exists is no error.
    createDocuments();
    EXPECT_NE(docs_->describe().find("nested/container"), std::string::npos) << docs_->describe();
}

TEST_P(CloudDocumentsTest, ACopyIsListedWithItsSizeAndNothingElseIsLeft) {
    createDocuments();
    const std::string bytes = randomBytes(200'000, 1);
    ASSERT_EQ(copyIn(localFile("take.caf", bytes), "Work 2024-02-29 10:00.caf"),
              CopyResult::Copied);
    // Neither folders nor a copy in progress are memos.
    fs::create_directories(documentsOnDisk() + "/Sub folder");
    writeFile(documentsOnDisk() + "/.Other.caf.part-a1B2c3", "half");

    const std::vector<CloudDocuments::Entry> entries = list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Work 2024-02-29 10:00.caf");
    EXPECT_EQ(entries[0].size, bytes.size());
    EXPECT_LT(std::abs(entries[0].modified - static_cast<std::int64_t>(std::time(nullptr))), 3600);
    EXPECT_EQ(contentsOf(documentsOnDisk() + "/Work 2024-02-29 10:00.caf"), bytes);
    EXPECT_EQ(namesIn(documentsOnDisk()),
              (std::set<std::string>{"Work 2024-02-29 10:00.caf", "Sub folder",
                                     ".Other.caf.part-a1B2c3"}));
}

TEST_P(CloudDocumentsTest, ASecondCopyOfANameIsRefusedAndTheFirstKept) {
    createDocuments();
    ASSERT_EQ(copyIn(localFile("a.caf", "first take"), "memo.caf"), CopyResult::Copied);
    const CloudDocuments::CopyOutcome second =
        docs_->copyIn(localFile("b.caf", "second, longer take"), "memo.caf");
    EXPECT_EQ(second.result, CopyResult::Exists);
    EXPECT_NE(second.error.find("exists"), std::string::npos) << second.error;
    EXPECT_EQ(contentsOf(documentsOnDisk() + "/memo.caf"), "first take");
    EXPECT_EQ(namesIn(documentsOnDisk()), std::set<std::string>{"memo.caf"});
}

TEST_P(CloudDocumentsTest, AwkwardNamesRoundTrip) {
    createDocuments();
    const std::vector<std::string> names = {
        "with space.caf",   "100%.caf",     "%41 not A.caf",    "take #1.caf",
        "Ünïcødé 録音.caf", "10:15:30.caf", "a+b&c=d;e'f?.caf", "[brackets] (1).caf",
    };
    for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(copyIn(localFile("in" + std::to_string(i), names[i] + " body"), names[i]),
                  CopyResult::Copied)
            << names[i];

    const std::set<std::string> expected(names.begin(), names.end());
    EXPECT_EQ(namesOf(list()), expected);
    EXPECT_EQ(namesIn(documentsOnDisk()), expected);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string out = local_ + "/out" + std::to_string(i);
        const Outcome<> fetched = docs_->fetch(names[i], out, {});
        ASSERT_TRUE(fetched.ok()) << names[i] << ": " << fetched.error();
        EXPECT_EQ(contentsOf(out), names[i] + " body");
    }
}

TEST_P(CloudDocumentsTest, FetchGivesTheSameBytesAndReportsProgress) {
    createDocuments();
    const std::string bytes = randomBytes(1'500'000, 2);
    ASSERT_EQ(copyIn(localFile("take.caf", bytes), "memo.caf"), CopyResult::Copied);

    std::vector<std::uint64_t> progress;
    const std::string out = local_ + "/fetched/memo.caf";
    fs::create_directories(local_ + "/fetched");
    const Outcome<> fetched =
        docs_->fetch("memo.caf", out, [&](std::uint64_t done) { progress.push_back(done); });
    ASSERT_TRUE(fetched.ok()) << fetched.error();
    EXPECT_EQ(contentsOf(out), bytes);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), bytes.size());
    EXPECT_EQ(namesIn(local_ + "/fetched"), std::set<std::string>{"memo.caf"});

    // A file already there is not replaced; a missing memo leaves nothing behind.
    const Outcome<> again = docs_->fetch("memo.caf", out, {});
    EXPECT_FALSE(again.ok());
    EXPECT_NE(again.error().find("exists"), std::string::npos) << again.error();
    EXPECT_EQ(contentsOf(out), bytes);
    const Outcome<> missing = docs_->fetch("missing.caf", local_ + "/fetched/missing.caf", {});
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.error(), "");
    EXPECT_EQ(namesIn(local_ + "/fetched"), std::set<std::string>{"memo.caf"});
}

TEST_P(CloudDocumentsTest, RemovedFilesLeaveTheListAndRemovingTwiceIsFine) {
    createDocuments();
    ASSERT_EQ(copyIn(localFile("a", "a"), "keep.caf"), CopyResult::Copied);
    ASSERT_EQ(copyIn(localFile("b", "b"), "drop me.caf"), CopyResult::Copied);
    const Outcome<> removed = docs_->remove("drop me.caf");
    EXPECT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(namesOf(list()), std::set<std::string>{"keep.caf"});
    const Outcome<> again = docs_->remove("drop me.caf");
    EXPECT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(namesIn(documentsOnDisk()), std::set<std::string>{"keep.caf"});
}

TEST_P(CloudDocumentsTest, FailedCopiesLeaveNothingInDocuments) {
    createDocuments();
    struct Case {
        std::string source;
        std::string name;
    };
    const std::vector<Case> cases = {
        {local_ + "/no such take.caf", "memo.caf"}, // missing source
        {local_, "folder.caf"},                     // not a file
        {localFile("ok", "x"), "a/b.caf"},          // not a plain name
        {localFile("ok", "x"), ".."},
        {localFile("ok", "x"), ""},
    };
    for (const Case& c : cases) {
        const CloudDocuments::CopyOutcome copy = docs_->copyIn(c.source, c.name);
        EXPECT_EQ(copy.result, CopyResult::Failed) << c.name;
        EXPECT_NE(copy.error, "") << c.name;
    }
    EXPECT_TRUE(namesIn(documentsOnDisk()).empty());
    EXPECT_TRUE(list().empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, CloudDocumentsTest,
                         ::testing::Values(Backend::Folder, Backend::WebDav),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::Folder ? "Folder" : "WebDav";
                         });

} // namespace
