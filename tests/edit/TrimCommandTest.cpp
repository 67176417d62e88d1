// tavrel-cli trim as a user runs it: the real binary against a library of its own.
#include "EditTestFiles.h"
#include "TestHome.h"
#include "TestSupport.h"

#include "DataManage/GameUtils.h"
#include "DataManage/MemoLibrary.h"
#include "DataManage/TakeFiler.h"
#include "platform/files/DataFolderLock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// SetUp writes 5 s of mono audio at 8000 Hz, lists it in the library through TakeFiler, and keeps
// the memo's id as a string to pass to the CLI.
class TrimCommandTest : public ::testing::Test {
  protected:
    tavrel::testing::TestHome home;
    std::string memo = home.dataHome() + "/tavrel/Documents/Talks-2026_01_02-03:04:05.caf";
    std::vector<std::int16_t> samples = edittest::ramp(5 * 8000, 1);
    std::string id;

    void SetUp() override {
        tavrel::GameUtils store;
        ASSERT_TRUE(edittest::writeTake(memo, 8000, 1, samples));
        const tavrel::FiledTake filed =
            tavrel::TakeFiler::list(&store, memo, "2026_01_02", "03:04:05", "Talks");
        // Any outcome other than Listed stops the test here, because every later case needs the
        // memo's row.
        ASSERT_EQ(filed.outcome, tavrel::FiledTake::Outcome::Listed) << filed.message;
        id = std::to_string(filed.memoId);
    }

    struct Result {
        int status = -1;
        std::string out, err;
    };
    // Quotes the binary and each argument for the shell. stdin comes from /dev/null so the tool
    // cannot wait on input, and stderr goes to a file in the test home. Returns the exit code,
    // stdout and stderr.
    Result cli(const std::vector<std::string>& args) {
        std::string command = audiotest::quote(TAVREL_CLI_BINARY);
        for (const std::string& arg : args)
            command += " " + audiotest::quote(arg);
        const std::string errors = home.filePath("stderr");
        const audiotest::CommandResult ran =
            audiotest::run(command + " </dev/null 2>" + audiotest::quote(errors));
        std::stringstream err;
        err << std::ifstream(errors).rdbuf();
        return {ran.exitCode, ran.output, err.str()};
    }

    // The memo's row: label, date, time and file.
    std::vector<std::string> row() {
        // Opened read-only for each check; an unknown id gives an empty row.
        tavrel::GameUtils store(tavrel::GameUtils::OpenMode::ReadOnly);
        const auto found = tavrel::MemoLibrary::memoWithId(store, std::stoi(id));
        if (found == nullptr)
            return {};
        return {found->memoLabel(), found->date(), found->time(), found->file()};
    }
};

// Trimming 0.5 to 2.25 s at 8000 Hz keeps frames 4000 to 18000, i.e. 1.750 s. The row must stay as
// it was, and the listing must report the new length.
TEST_F(TrimCommandTest, KeepsThePartAskedForAndTheMemoKeepsItsRow) {
    const std::vector<std::string> before = row();
    ASSERT_EQ(before, (std::vector<std::string>{"Talks", "2026_01_02", "03:04:05", memo}));
    // The listing caches the length; it must follow the trim.
    ASSERT_NE(cli({"list", "--json"}).out.find("\"duration\": 5.000"), std::string::npos);

    const Result trimmed = cli({"trim", id, "--start", "0.5", "--end", "2.25"});
    ASSERT_EQ(trimmed.status, 0) << trimmed.err;
    EXPECT_EQ(trimmed.out.rfind("Memo " + id + " now holds 0.500 s to 2.250 s", 0), 0u)
        << trimmed.out;
    EXPECT_TRUE(audiotest::ffmpegSamples(memo) == edittest::slice(samples, 1, 4000, 18000));
    EXPECT_EQ(row(), before);
    EXPECT_NE(cli({"list", "--json"}).out.find("\"duration\": 1.750"), std::string::npos);
    // The Trash holds the original under the memo's own file name.
    EXPECT_EQ(edittest::namesIn(home.dataHome() + "/Trash/files"),
              std::vector<std::string>{fs::path(memo).filename()});

    // Without --end the part runs to the memo's end.
    const Result again = cli({"trim", id, "--start", "1"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(audiotest::ffmpegSamples(memo) == edittest::slice(samples, 1, 12000, 18000));
    EXPECT_EQ(row(), before);
}

// Argument errors exit with 2, while refusals of parsed requests exit with 1. In every case stdout
// stays empty, the memo's bytes stay the same, and no Trash folder is created.
TEST_F(TrimCommandTest, RefusalsSayWhyAndChangeNothing) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"trim", id}, 2, "say what to keep"},
        {{"trim", id, "--start", "abc"}, 2, "--start takes seconds from 0 on"},
        {{"trim", id, "--end", "-1"}, 2, "--end takes seconds from 0 on"},
        {{"trim", id, "--start", "1", "--end", "2", "extra"}, 2, "usage: tavrel-cli trim"},
        {{"trim", "99", "--start", "1"}, 1, "no memo has the id 99"},
        {{"trim", id, "--start", "1", "--end", "1.05"}, 1, "at least 0.100 s apart"},
        {{"trim", id, "--start", "4", "--end", "9"}, 1, "between 0 and 5.000 s"},
        {{"trim", id, "--start", "3", "--end", "2"}, 1, "start must come before the end"},
    };
    const std::vector<std::uint8_t> original = audiotest::readFile(memo);
    for (const Case& c : cases) {
        // The last argument tells the cases apart in a failure message.
        SCOPED_TRACE(c.args.back());
        const Result result = cli(c.args);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(audiotest::readFile(memo), original);
        EXPECT_FALSE(fs::exists(home.dataHome() + "/Trash/files"));
    }
}

// The app (or a backup run by the tool) holds the library's lock: a trim waits for neither.
TEST_F(TrimCommandTest, IsRefusedWhileAnotherProcessHoldsTheLibrary) {
    // The lock is held by this test process, so the refusal must name this process's pid.
    tavrel::DataFolderLock held(home.dataHome() + "/tavrel");
    ASSERT_EQ(held.acquire(), tavrel::DataFolderLock::Result::Acquired);
    const std::vector<std::uint8_t> original = audiotest::readFile(memo);
    const Result result = cli({"trim", id, "--start", "1", "--end", "2"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("is in use by process " + std::to_string(::getpid())),
              std::string::npos)
        << result.err;
    EXPECT_EQ(audiotest::readFile(memo), original);
}

} // namespace
