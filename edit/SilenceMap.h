#pragma once

#include <cstdint>
#include <vector>

namespace tavrel {

// Where a memo is silent, from the loudness of its short blocks. "Quiet" is relative to the
// memo's own levels, so a recording made far from the microphone still has speech and pauses:
// the threshold lies a third of the way from the memo's floor (its quieter blocks) up to its
// speech (its louder blocks). Only stretches of at least kShortestSeconds count, so the gaps
// between words stay speech.
class SilenceMap {
  public:
    static constexpr double kShortestSeconds = 0.6;
    // The level of a block of digital silence.
    static constexpr float kSilentDb = -120.0f;

    // Frames [firstFrame, endFrame) of the memo.
    struct Stretch {
        std::int64_t firstFrame = 0;
        std::int64_t endFrame = 0;
        bool operator==(const Stretch&) const = default;
    };

    // The RMS level in dB below full scale of samples whose mean square is `meanSquare` (on the
    // scale of full-scale = 1).
    static float levelDb(double meanSquare);

    // The level below which a block counts as silent, from every block's level in dB.
    static float threshold(std::vector<float> levelsDb);

    // The runs of blocks below `thresholdDb` that last at least kShortestSeconds. Block i holds
    // frames [i * framesPerBlock, (i + 1) * framesPerBlock), the last one ending at `frames`.
    static std::vector<Stretch> find(const std::vector<float>& levelsDb, float thresholdDb,
                                     std::uint32_t framesPerBlock, std::int64_t frames,
                                     double sampleRate);
};

} // namespace tavrel
