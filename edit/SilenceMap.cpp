#include "SilenceMap.h"

#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

// Speech sits this far at most under the memo's loudest block: a single click does not make
// the rest of the memo quiet.
constexpr float kSpeechUnderPeakDb = 20.0f;
// Below the speech level, the floor is taken no lower than this (digital silence is -120 dB).
constexpr float kFloorUnderSpeechDb = 60.0f;
// With less than this between floor and speech the memo is one level throughout (a tone, or
// nothing but hiss): then only what is quiet in any recording counts as silent.
constexpr float kLeastContrastDb = 12.0f;
constexpr float kQuietInAnyRecordingDb = -70.0f;

float percentile(std::vector<float>& values, double fraction) {
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

} // namespace

float SilenceMap::levelDb(double meanSquare) {
    if (!(meanSquare > 0))
        return kSilentDb;
    return std::max(kSilentDb, static_cast<float>(10.0 * std::log10(meanSquare)));
}

float SilenceMap::threshold(std::vector<float> levelsDb) {
    if (levelsDb.empty())
        return kQuietInAnyRecordingDb;
    const float loudest = *std::max_element(levelsDb.begin(), levelsDb.end());
    const float speech = std::max(percentile(levelsDb, 0.95), loudest - kSpeechUnderPeakDb);
    const float floor = std::max(percentile(levelsDb, 0.10), speech - kFloorUnderSpeechDb);
    if (speech - floor < kLeastContrastDb)
        return kQuietInAnyRecordingDb;
    return floor + (speech - floor) / 3.0f;
}

std::vector<SilenceMap::Stretch> SilenceMap::find(const std::vector<float>& levelsDb,
                                                  float thresholdDb, std::uint32_t framesPerBlock,
                                                  std::int64_t frames, double sampleRate) {
    std::vector<Stretch> found;
    const double shortest = kShortestSeconds * sampleRate - 1e-6;
    auto close = [&](std::size_t first, std::size_t end) {
        const std::int64_t from = static_cast<std::int64_t>(first) * framesPerBlock;
        const std::int64_t to = std::min(frames, static_cast<std::int64_t>(end) * framesPerBlock);
        if (static_cast<double>(to - from) >= shortest)
            found.push_back({from, to});
    };
    std::size_t start = 0;
    bool inSilence = false;
    for (std::size_t i = 0; i < levelsDb.size(); ++i) {
        const bool quiet = levelsDb[i] < thresholdDb;
        if (quiet && !inSilence)
            start = i;
        else if (!quiet && inSilence)
            close(start, i);
        inSilence = quiet;
    }
    if (inSilence)
        close(start, levelsDb.size());
    return found;
}

} // namespace tavrel
