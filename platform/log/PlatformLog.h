#pragma once

#include <cstdarg>
#include <optional>
#include <string>

namespace tavrel {

// How much a line matters; lines below the log's level are dropped.
enum class LogLevel { Debug, Info, Warning, Error };

// The platform diagnostic log, the one sink for diagnostics: one line per call on stderr,
// prefixed with local time, from warnings up the level, and the process name:
// "2026-12-17 21:10:46.072 warning tavrel[31117] Could not …". printf-style;
// callers pass C strings where the original texts show "%@". platformLog writes at Info.
void platformLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void platformLogAt(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void platformLogV(LogLevel level, const char* format, va_list args);

// Lines below `least` are dropped. The default is Info, or what TAVREL_LOG_LEVEL names
// ("debug", "info", "warning" or "error") when the process starts.
void setPlatformLogLevel(LogLevel least);
LogLevel platformLogLevel();
// "debug", "info", "warning", "error" (any case); nothing for another word.
std::optional<LogLevel> logLevelNamed(const std::string& name);

// Off: lines are dropped (a command-line tool keeps stderr for the user's messages).
void setPlatformLogEnabled(bool enabled);

// Process name shown in each line (defaults to "tavrel").
void setPlatformLogProcessName(const std::string& name);

} // namespace tavrel
