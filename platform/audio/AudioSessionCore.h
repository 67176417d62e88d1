#pragma once

#include "platform/audio/AudioSession.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel {

class RunLoop;

// The state behind the audio session calls. Listener calls are posted to the session's run
// loop with a copy of their data.
class AudioSessionCore {
  public:
    static AudioSessionCore& shared();

    OSStatus initialize(RunLoop* loop, AudioSessionInterruptionListener listener, void* data);
    OSStatus setActive(bool active);
    OSStatus getProperty(AudioSessionPropertyID id, UInt32* ioSize, void* out);
    OSStatus setProperty(AudioSessionPropertyID id, UInt32 size, const void* data);
    OSStatus addListener(AudioSessionPropertyID id, AudioSessionPropertyListener proc, void* data);
    OSStatus removeListener(AudioSessionPropertyID id, AudioSessionPropertyListener proc,
                            void* data);

    // From the backend (any thread).
    void interruption(UInt32 state);
    void routeChanged(SInt32 reason, const std::string& oldRoute);
    void inputAvailabilityChanged(bool available);

    // Back to the state of a fresh process (the backend was replaced).
    void reset();

    bool isActive() const;

  private:
    struct Listener {
        AudioSessionPropertyID id;
        AudioSessionPropertyListener proc;
        void* data;
    };
    void post(std::function<void()> task);

    mutable std::mutex mutex_;
    bool initialized_ = false;
    RunLoop* loop_ = nullptr;
    AudioSessionInterruptionListener interruptionListener_ = nullptr;
    void* interruptionData_ = nullptr;
    bool active_ = false;
    UInt32 category_ = kAudioSessionCategory_SoloAmbientSound;
    UInt32 routeOverride_ = kAudioSessionOverrideAudioRoute_None;
    std::vector<Listener> listeners_;
    unsigned generation_ = 0; // posts from before a reset are dropped
};

} // namespace tavrel
