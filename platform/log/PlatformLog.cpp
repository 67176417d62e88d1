/*
 * Writes printf-style diagnostics to stderr, one line each, with local time to the millisecond, a
 * level prefix, the process name and the process id. Two atomics are checked before any
 * formatting: the on/off switch and the least level, which is read from TAVREL_LOG_LEVEL the first
 * time anything asks for it. One mutex guards the process name and serializes the writes, so a
 * rename never splits a line.
 */
#include "PlatformLog.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace tavrel {

namespace {
std::mutex gLogMutex;
std::string gProcessName = "tavrel";
std::atomic<bool> gEnabled{true};

// Unset, empty or an unknown word such as "warn" all give Info.
LogLevel levelFromEnvironment() {
    const char* named = std::getenv("TAVREL_LOG_LEVEL");
    if (named == nullptr || *named == '\0')
        return LogLevel::Info;
    return logLevelNamed(named).value_or(LogLevel::Info);
}

// A function-local static, so the environment is read once, on first use, with thread-safe
// initialization.
std::atomic<LogLevel>& leastLevel() {
    static std::atomic<LogLevel> level{levelFromEnvironment()};
    return level;
}

const char* prefixOf(LogLevel level) {
    switch (level) {
    case LogLevel::Warning:
        return "warning ";
    case LogLevel::Error:
        return "error ";
    case LogLevel::Debug:
    case LogLevel::Info:
        break;
    }
    return "";
}
} // namespace

std::optional<LogLevel> logLevelNamed(const std::string& name) {
    std::string lower = name;
    // Each char goes through unsigned char because tolower on a negative value is undefined;
    // "WARNING" thus matches Warning.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "debug")
        return LogLevel::Debug;
    if (lower == "info")
        return LogLevel::Info;
    if (lower == "warning")
        return LogLevel::Warning;
    if (lower == "error")
        return LogLevel::Error;
    return std::nullopt;
}

void setPlatformLogLevel(LogLevel least) {
    leastLevel().store(least);
}

LogLevel platformLogLevel() {
    return leastLevel().load();
}

void setPlatformLogEnabled(bool enabled) {
    gEnabled.store(enabled);
}

void setPlatformLogProcessName(const std::string& name) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gProcessName = name;
}

void platformLogV(LogLevel level, const char* format, va_list args) {
    if (!gEnabled.load() || level < leastLevel().load())
        return;
    va_list copy;
    // The first vsnprintf only measures and uses up its list, so it gets a copy and the original
    // stays usable for the real write.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative count, which is a formatting failure, leaves a one-byte empty text, so the line
    // is still written with no message.
    std::vector<char> text(needed > 0 ? static_cast<std::size_t>(needed) + 1 : 1, '\0');
    if (needed > 0)
        std::vsnprintf(text.data(), text.size(), format, args);

    auto now = std::chrono::system_clock::now();
    std::time_t secs = std::chrono::system_clock::to_time_t(now);
    // Milliseconds within the second, printed zero-padded: 7 becomes ".007".
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&secs, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

    // One write per line so lines from different threads never mix.
    std::lock_guard<std::mutex> lock(gLogMutex);
    std::fprintf(stderr, "%s.%03d %s%s[%d] %s\n", stamp, static_cast<int>(millis), prefixOf(level),
                 gProcessName.c_str(), static_cast<int>(getpid()), text.data());
    std::fflush(stderr);
}

void platformLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    platformLogV(LogLevel::Info, format, args);
    va_end(args);
}

void platformLogAt(LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    platformLogV(level, format, args);
    va_end(args);
}

} // namespace tavrel
