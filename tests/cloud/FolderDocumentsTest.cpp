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
    std::string error;
    ASSERT_TRUE(docs.createDocuments(&error)) << error;

    EXPECT_EXIT(
        {
            // Room for part of the take only, as on a nearly full disk: writes past it fail.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 100 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::string why;
            const CopyResult result = docs.copyIn(source, "memo.caf", &why);
            std::fprintf(stderr, "%s\n", why.c_str());
            std::exit(result == CopyResult::Failed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "could not write .*/Documents/memo\\.caf: File too large");
    EXPECT_TRUE(fs::is_empty(docs.documentsPath()));

    // Without the limit the same copy goes through.
    EXPECT_EQ(docs.copyIn(source, "memo.caf", &error), CopyResult::Copied) << error;
    EXPECT_EQ(fs::file_size(docs.documentsPath() + "/memo.caf"), 256u * 1024u);
}
