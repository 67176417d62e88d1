/*
 * Keeps a ManualRunLoop as the main loop for as long as the object lives, and installs virtual
 * devices on the stepped clock. run() advances the installed device and then the loop, one slice
 * at a time. The destructor runs pending loop work, installs a default-configured device, and
 * clears the main loop.
 */
#include "SteppedAudio.h"

#include "platform/audio/AudioBackend.h"

#include <algorithm>

namespace tavrel::testing {

SteppedAudio::SteppedAudio() {
    RunLoop::setMain(&loop);
}

SteppedAudio::~SteppedAudio() {
    loop.runPending();
    AudioBackend::installVirtual({});
    RunLoop::setMain(nullptr);
}

VirtualAudioDevice& SteppedAudio::install(VirtualAudioConfig config) {
    config.clock = VirtualAudioConfig::Clock::Stepped;
    device = &AudioBackend::installVirtual(config);
    return *device;
}

void SteppedAudio::run(double seconds, double slice) {
    // Tests may install a device of their own; step whichever is installed.
    VirtualAudioDevice* current = AudioBackend::virtualDevice();
    // Using seconds 0.12 and slice 0.05 gives steps of 0.05, 0.05 and 0.02. The 1e-9 margin keeps
    // floating-point error in t from adding an extra tiny step.
    for (double t = 0; t < seconds - 1e-9; t += slice) {
        const double step = std::min(slice, seconds - t);
        current->advanceSeconds(step);
        loop.advance(step);
    }
}

} // namespace tavrel::testing
