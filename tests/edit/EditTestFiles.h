#pragma once

// Memo files for the editing tests, written with the app's own CAF writer.

#include "platform/audio/AudioTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace edittest {

// The layout of a take: native 16-bit signed linear PCM.
AudioStreamBasicDescription int16Format(double rate, UInt32 channels);

// Writes interleaved 16-bit samples as a take; false (with a test failure) when it cannot.
bool writeTake(const std::string& path, double rate, UInt32 channels,
               const std::vector<std::int16_t>& samples);
// Writes interleaved samples (-1..1) in any linear PCM layout.
bool writeCaf(const std::string& path, const AudioStreamBasicDescription& format,
              const std::vector<double>& samples);

// A ramp whose every sample tells its frame: channel 0 holds the frame index (as 16 bits),
// channel 1 its bitwise complement, so a frame off by one, or channels swapped, show.
std::vector<std::int16_t> ramp(std::int64_t frames, UInt32 channels);

// Frames [first, end) of interleaved samples.
std::vector<std::int16_t> slice(const std::vector<std::int16_t>& samples, UInt32 channels,
                                std::int64_t first, std::int64_t end);

// Every name in a folder, sorted (none when it does not exist).
std::vector<std::string> namesIn(const std::string& folder);

} // namespace edittest
