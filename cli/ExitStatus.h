#pragma once

namespace tavrel::cli {

// The tool's exit statuses.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

} // namespace tavrel::cli
