#pragma once

#include "platform/audio/AudioTypes.h"

#include <cstring>

namespace tavrel {

// Answers a property read the way every audio service does: the value is copied into the
// caller's buffer when it fits, and *ioSize becomes the value's size.
template <typename T>
OSStatus copyPropertyValue(const T& value, void* out, UInt32* ioSize, OSStatus sizeError) {
    if (!out || !ioSize)
        return kAudio_ParamError;
    if (*ioSize < sizeof(T))
        return sizeError;
    std::memcpy(out, &value, sizeof(T));
    *ioSize = sizeof(T);
    return 0;
}

} // namespace tavrel
