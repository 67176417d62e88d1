#pragma once

#include <cstdarg>
#include <string>

namespace tavrel {

// The platform diagnostic log: one line per call on stderr, prefixed with local time and the
// process name. printf-style; callers pass C strings where the original texts show "%@".
void platformLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void platformLogV(const char* format, va_list args);

// Off: lines are dropped (a command-line tool keeps stderr for the user's messages).
void setPlatformLogEnabled(bool enabled);

// Process name shown in each line (defaults to "tavrel").
void setPlatformLogProcessName(const std::string& name);

} // namespace tavrel
