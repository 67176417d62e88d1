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
        const char* mark; // what precedes the text when written
    };
    const Case cases[] = {
        {LogLevel::Info, LogLevel::Debug, false, ""},
        {LogLevel::Info, LogLevel::Info, true, "] hello"},
        {LogLevel::Info, LogLevel::Warning, true, "] warning: hello"},
        {LogLevel::Info, LogLevel::Error, true, "] error: hello"},
        {LogLevel::Debug, LogLevel::Debug, true, "] hello"},
        {LogLevel::Warning, LogLevel::Info, false, ""},
        {LogLevel::Error, LogLevel::Warning, false, ""},
        {LogLevel::Error, LogLevel::Error, true, "] error: hello"},
    };
    for (const Case& c : cases) {
        setPlatformLogLevel(c.least);
        const std::string out = logged(c.line, "hello");
        SCOPED_TRACE(static_cast<int>(c.least) * 10 + static_cast<int>(c.line));
        if (!c.written) {
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_NE(out.find(std::string(c.mark) + "\n"), std::string::npos) << out;
    }
}

TEST_F(PlatformLogTest, PlainLinesAreInfoAndTheSwitchSilencesEverything) {
    setPlatformLogLevel(LogLevel::Warning);
    ::testing::internal::CaptureStderr();
    platformLog("an info line");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    setPlatformLogLevel(LogLevel::Debug);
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
