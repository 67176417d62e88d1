// The quiet stretches tavrel-cli play --skip-silence leaves out, from 10 ms block levels.
#include "cli/SilenceMap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tavrel::cli::SilenceMap;

// Levels of `seconds` of 10 ms blocks at `db`.
std::vector<float> level(double seconds, float db) {
    return std::vector<float>(static_cast<std::size_t>(seconds * 100 + 0.5), db);
}

std::vector<float> operator+(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* name;
    std::vector<float> levels;
    std::vector<tavrel::SkipRange> expected;
};

TEST(SilenceMap, QuietRunsLongerThanTheMinimumBelowTheMemosOwnFloor) {
    const Case cases[] = {
        {"steady sound has none", level(5, -20), {}},
        {"digital silence alone has none", level(5, -120), {}},
        {"a pause in a tone", level(1, -12) + level(2, -120) + level(1, -12), {{1, 3}}},
        // The floor is the memo's own: room noise at -50 under speech at -20.
        {"room noise between words",
         level(1, -20) + level(0.8, -52) + level(1, -22) + level(0.65, -50) + level(1, -21),
         {{1, 1.8}, {2.8, 3.45}}},
        {"as long as the minimum is kept", level(1, -20) + level(0.6, -60) + level(1, -20), {}},
        // A rare pause (under a tenth of the memo) still counts, being far under the sound.
        {"a rare pause", level(20, -15) + level(1, -70) + level(20, -15), {{20, 21}}},
        {"a pause at each end",
         level(0.9, -80) + level(3, -20) + level(1, -80),
         {{0, 0.9}, {3.9, 4.9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = SilenceMap::fromLevels(c.levels);
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].start, c.expected[i].start, 1e-9);
            EXPECT_NEAR(got[i].end, c.expected[i].end, 1e-9);
        }
    }
}

TEST(SilenceMap, AFileThatCannotBeReadSaysSo) {
    std::string error;
    EXPECT_FALSE(SilenceMap::of("/nonexistent/memo.caf", &error));
    EXPECT_EQ(error, "the file could not be opened");
}

} // namespace
