#pragma once

namespace tavrel {

// A stretch of a memo, in seconds of memo time, that the player passes over quickly.
struct SkipRange {
    double start = 0;
    double end = 0;
};

} // namespace tavrel
