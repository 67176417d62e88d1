#pragma once

#include "MeterColor.h"

namespace tavrel {

// One colour band of a meter: lights whose upper bound is below `upperLevel` take `color`.
struct LevelMeterColorThreshold {
    float upperLevel;
    MeterColor color;
};

} // namespace tavrel
