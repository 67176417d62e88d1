/*
 * Checks platformLogAt, which writes a line to stderr only when logging is on and the line's level
 * is at least the set level. A written line holds the process name as "tavrel[", then "] " and the
 * text. Warning and error lines carry " warning " or " error " before the name. The level and the
 * on/off switch are global, which is why TearDown restores both.
 */
#include "platform/log/PlatformLog.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel {
namespace {

class PlatformLogTest : public ::testing::Test {
  protected:
    void TearDown() override {
        setPlatformLogLevel(LogLevel::Info);
        setPlatformLogEnabled(true);
    }

    // Captures everything one call writes to stderr, so an empty string means the line was
    // dropped.
    static std::string logged(LogLevel level, const char* text) {
        ::testing::internal::CaptureStderr();
        platformLogAt(level, "%s", text);
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(PlatformLogTest, DropsLinesBelowTheLevelAndMarksWarningsAndErrors) {
    struct Case {
        LogLevel least;
        LogLevel line;
        bool written;
        const char* mark; // what precedes the process name when written
    };
    const Case cases[] = {
        {LogLevel::Info, LogLevel::Debug, false, ""},
        {LogLevel::Info, LogLevel::Info, true, " tavrel["},
        {LogLevel::Info, LogLevel::Warning, true, " warning tavrel["},
        {LogLevel::Info, LogLevel::Error, true, " error tavrel["},
        {LogLevel::Debug, LogLevel::Debug, true, " tavrel["},
        {LogLevel::Warning, LogLevel::Info, false, ""},
        {LogLevel::Error, LogLevel::Warning, false, ""},
        {LogLevel::Error, LogLevel::Error, true, " error tavrel["},
    };
    for (const Case& c : cases) {
        setPlatformLogLevel(c.least);
        const std::string out = logged(c.line, "hello");
        // Folds the two levels of a case into one number so that a failure names its case.
        SCOPED_TRACE(static_cast<int>(c.least) * 10 + static_cast<int>(c.line));
        if (!c.written) {
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_NE(out.find(c.mark), std::string::npos) << out;
        EXPECT_NE(out.find("] hello\n"), std::string::npos) << out;
        // Relies on the levels being ordered, with Debug and Info below Warning.
        if (c.line < LogLevel::Warning) {
            EXPECT_EQ(out.find(" warning "), std::string::npos) << out;
            EXPECT_EQ(out.find(" error "), std::string::npos) << out;
        }
    }
}

TEST_F(PlatformLogTest, PlainLinesAreInfoAndTheSwitchSilencesEverything) {
    setPlatformLogLevel(LogLevel::Warning);
    ::testing::internal::CaptureStderr();
    // A line without a level counts as Info, so a Warning threshold drops it.
    platformLog("an info line");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    setPlatformLogLevel(LogLevel::Debug);
    // With logging off, even an Error line at the lowest threshold is dropped.
    setPlatformLogEnabled(false);
    EXPECT_EQ(logged(LogLevel::Error, "gone"), "");
}

TEST_F(PlatformLogTest, LevelsAreNamedInAnyCase) {
    EXPECT_EQ(logLevelNamed("debug"), LogLevel::Debug);
    EXPECT_EQ(logLevelNamed("Info"), LogLevel::Info);
    EXPECT_EQ(logLevelNamed("WARNING"), LogLevel::Warning);
    EXPECT_EQ(logLevelNamed("error"), LogLevel::Error);
    EXPECT_EQ(logLevelNamed("loud"), std::nullopt);
    EXPECT_EQ(logLevelNamed(""), std::nullopt);
}

} // namespace
} // namespace tavrel
