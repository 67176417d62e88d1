/*
 * Precomputes a decibel-to-level curve. Entry i holds the level for i * decibelStep dB. Its
 * amplitude is rescaled so that minDecibels maps to 0 and 0 dB maps to 1, then raised to 1/root.
 * Lookups truncate decibels * indexScale to an index, so index 0 is 0 dB and the last entry is the
 * minimum.
 */
#include "MeterTable.h"

#include "platform/log/PlatformLog.h"

#include <cmath>
#include <cstdio>

namespace tavrel {

MeterTable::MeterTable(float inMinDecibels, std::uint32_t tableSize, float root)
    : minDecibels_(inMinDecibels), decibelStep_(inMinDecibels / static_cast<float>(tableSize - 1)),
      indexScale_(1.0f / decibelStep_) {
    // A non-negative minimum leaves amplitudes_ empty, so levelForDecibels then answers only 0 or
    // 1.
    if (inMinDecibels >= 0.0f) {
        tavrel::platformLog("MeterTable inMinDecibels must be negative");
        return;
    }
    const double minAmp = std::pow(10.0, 0.05 * static_cast<double>(inMinDecibels));
    const double ampRange = 1.0 - minAmp;
    const double rroot = 1.0 / static_cast<double>(root);
    amplitudes_.resize(tableSize);
    for (std::uint32_t i = 0; i < tableSize; ++i) {
        const float decibels = static_cast<float>(i) * decibelStep_;
        const double amp = std::pow(10.0, 0.05 * static_cast<double>(decibels));
        const double adjAmp = (amp - minAmp) * (1.0 / ampRange);
        amplitudes_[i] = static_cast<float>(std::pow(adjAmp, rroot));
    }
}

float MeterTable::levelForDecibels(float decibels) const {
    if (decibels < minDecibels_)
        return 0.0f;
    if (decibels >= 0.0f)
        return 1.0f;
    // NaN readings fall through both tests above; they show as silence, not as a wild index.
    if (std::isnan(decibels) || amplitudes_.empty())
        return 0.0f;
    // With the defaults the step is -80/399 ≈ -0.2005 dB, so -40 dB gives 199.5, which truncates
    // to entry 199. Rounding near -80 dB can reach 400, which the clamp maps to the last entry.
    const auto index = static_cast<std::size_t>(decibels * indexScale_);
    return amplitudes_[index < amplitudes_.size() ? index : amplitudes_.size() - 1];
}

} // namespace tavrel
