#pragma once

#include "platform/audioplayer/SkipRange.h"

#include <optional>
#include <string>
#include <vector>

namespace tavrel::cli {

// The quiet stretches of a memo, for playing them short: 10 ms blocks whose level is below a
// threshold taken from the memo's own levels (its quiet floor plus a margin, and well under its
// loud parts), in runs longer than kMinSeconds.
class SilenceMap {
  public:
    static constexpr double kBlockSeconds = 0.01;
    static constexpr double kMinSeconds = 0.6;

    // Null, with `error` set, when the file cannot be read as linear PCM.
    static std::optional<std::vector<SkipRange>> of(const std::string& path, std::string* error);
    // The same from the blocks' levels in dB.
    static std::vector<SkipRange> fromLevels(const std::vector<float>& blockDB);
};

} // namespace tavrel::cli
