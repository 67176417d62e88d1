#pragma once

#include <cstdint>
#include <string>

// A stand-in for someone talking into a laptop microphone, for the benchmarks: phrases of
// syllables (a voiced buzz with a gliding pitch and some breath, each syllable at its own
// loudness) between pauses where only the room's noise remains. The same seed gives the same
// samples, so runs compare.
class SpeechLike {
  public:
    // Writes `seconds` of it as a 16-bit WAV file; false when the file cannot be written.
    static bool writeWav(const std::string& path, double sampleRate, std::uint32_t channels,
                         double seconds, std::uint32_t seed = 1);
};
