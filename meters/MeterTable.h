#pragma once

#include <cstdint>
#include <vector>

namespace tavrel {

// Decibels to meter level (0..1) through a precomputed table, so a reading costs one
// multiplication and one array access.
class MeterTable {
  public:
    MeterTable(float inMinDecibels = -80.0f, std::uint32_t tableSize = 400, float root = 2.0f);

    float levelForDecibels(float decibels) const;

    float minDecibels() const { return minDecibels_; }
    float decibelStep() const { return decibelStep_; }
    float indexScale() const { return indexScale_; }
    const std::vector<float>& amplitudes() const { return amplitudes_; }

  private:
    float minDecibels_;
    float decibelStep_;
    float indexScale_;
    std::vector<float> amplitudes_;
};

} // namespace tavrel
