// Test entry for the GoogleTest programs: every program gets XDG folders of its own under the
// build tree (so no test touches the real home) and the path of the reference files, unless
// the environment already names them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const std::string home = TAVREL_TEST_HOME;
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 0);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 0);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 0);
    ::setenv("TAVREL_TESTDATA", TAVREL_TESTDATA_DIR, 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
