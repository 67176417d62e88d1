#pragma once

#include "platform/audio/VirtualAudioConfig.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "platform/runloop/ManualRunLoop.h"

namespace tavrel::testing {

// The virtual audio device on a stepped clock together with a hand-driven main loop: the
// loop is the main loop while this lives, and both move only when a test says so.
class SteppedAudio {
  public:
    SteppedAudio();
    ~SteppedAudio();
    SteppedAudio(const SteppedAudio&) = delete;
    SteppedAudio& operator=(const SteppedAudio&) = delete;

    // Installs a fresh virtual device with `config` on the stepped clock.
    VirtualAudioDevice& install(VirtualAudioConfig config);

    // Plays the device and the main loop together, as a real device and the app's loop would
    // run, in slices of `slice` seconds.
    void run(double seconds, double slice = 0.05);

    ManualRunLoop loop;
    VirtualAudioDevice* device = nullptr;
};

} // namespace tavrel::testing
