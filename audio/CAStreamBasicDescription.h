#pragma once

#include "platform/audio/AudioTypes.h"

#include <cstring>

// The stream format record the engine passes to and reads from the audio services: the
// 40-byte platform layout, zero-filled when default-constructed, copied by value.
class CAStreamBasicDescription : public AudioStreamBasicDescription {
  public:
    CAStreamBasicDescription() {
        std::memset(static_cast<AudioStreamBasicDescription*>(this), 0,
                    sizeof(AudioStreamBasicDescription));
    }
    CAStreamBasicDescription(const AudioStreamBasicDescription& description)
        : AudioStreamBasicDescription(description) {}
};

static_assert(sizeof(CAStreamBasicDescription) == 40);
