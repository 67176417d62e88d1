// What only a folder container can show: a copy cut short by the file system.
#include "platform/clouddocs/FolderDocuments.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

namespace fs = std::filesystem;
using CopyResult = tavrel::CloudDocuments::CopyResult;

TEST(FolderDocuments, ACopyCutShortLeavesNeitherTheMemoNorATemporaryFile) {
    tavrel::testing::TestHome home;
    const std::string source = home.filePath("take.caf");
    std::ofstream(source, std::ios::binary) << std::string(256 * 1024, 'x');
    tavrel::FolderDocuments docs(home.filePath("container"));
    const tavrel::Outcome<> created = docs.createDocuments();
    ASSERT_TRUE(created.ok()) << created.error();

    EXPECT_EXIT(
        {
            // Room for part of the take only, as on a nearly full disk: writes past it fail.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 100 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const tavrel::CloudDocuments::CopyOutcome copy = docs.copyIn(source, "memo.caf");
            std::fprintf(stderr, "%s\n", copy.error.c_str());
            std::exit(copy.result == CopyResult::Failed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "could not write .*/Documents/memo\\.caf: File too large");
    EXPECT_TRUE(fs::is_empty(docs.documentsPath()));

    // Without the limit the same copy goes through.
    const tavrel::CloudDocuments::CopyOutcome copy = docs.copyIn(source, "memo.caf");
    EXPECT_EQ(copy.result, CopyResult::Copied) << copy.error;
    EXPECT_EQ(fs::file_size(docs.documentsPath() + "/memo.caf"), 256u * 1024u);
}
