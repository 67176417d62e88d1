/*
 * Holds the process's single audio session state behind one mutex and answers the session calls
 * from it: initialization, activation, category, route override and property listeners. Hardware
 * values are not stored; each getProperty asks the current AudioDevice. Interruption, route-change
 * and input-availability notices are posted to the session's run loop, or to the main run loop
 * when none was given. Each posted task carries the generation current when it was posted and does
 * nothing if reset() has bumped it since. Listener procs run outside the mutex, over a copy of the
 * list.
 */
#include "AudioSessionCore.h"

#include "platform/audio/PropertyData.h"

#include "platform/audio/AudioDevice.h"
#include "platform/runloop/RunLoop.h"

#include <cstring>
#include <functional>

namespace tavrel {

namespace {
// Copies value into out through copyPropertyValue, with kAudioSessionBadPropertySizeError as the
// status it returns on a size problem.
template <typename T> OSStatus give(const T& value, UInt32* ioSize, void* out) {
    return copyPropertyValue(value, out, ioSize, kAudioSessionBadPropertySizeError);
}
} // namespace

// A function-local static, so the one session is built on first use and every caller shares it.
AudioSessionCore& AudioSessionCore::shared() {
    static AudioSessionCore session;
    return session;
}

// Puts every field back to its starting state so initialize can run again. The generation bump
// makes tasks that post() queued earlier drop themselves.
void AudioSessionCore::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    initialized_ = false;
    loop_ = nullptr;
    interruptionListener_ = nullptr;
    interruptionData_ = nullptr;
    active_ = false;
    category_ = kAudioSessionCategory_SoloAmbientSound;
    routeOverride_ = kAudioSessionOverrideAudioRoute_None;
    listeners_.clear();
    ++generation_;
}

OSStatus AudioSessionCore::initialize(RunLoop* loop, AudioSessionInterruptionListener listener,
                                      void* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (initialized_)
        return kAudioSessionAlreadyInitialized;
    // Without a current device this fails and initialized_ stays false, so a later call may try
    // again.
    if (!AudioDevice::current())
        return kAudioSessionInitializationError;
    initialized_ = true;
    loop_ = loop;
    interruptionListener_ = listener;
    interruptionData_ = data;
    return 0;
}

bool AudioSessionCore::isActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

OSStatus AudioSessionCore::setActive(bool active) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_)
        return kAudioSessionNotInitialized;
    active_ = active;
    return 0;
}

// The category is copied under the lock, and the device is queried after the lock is released, so
// device calls never run with mutex_ held.
OSStatus AudioSessionCore::getProperty(AudioSessionPropertyID id, UInt32* ioSize, void* out) {
    UInt32 category;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!initialized_)
            return kAudioSessionNotInitialized;
        category = category_;
    }
    // The device is looked up on every call, so the values follow whichever backend is current.
    AudioDevice* device = AudioDevice::current();
    if (!device)
        return kAudioSessionNoHardwareError;
    switch (id) {
    case kAudioSessionProperty_AudioCategory:
        return give<UInt32>(category, ioSize, out);
    case kAudioSessionProperty_AudioInputAvailable:
        return give<UInt32>(device->inputAvailable() ? 1 : 0, ioSize, out);
    case kAudioSessionProperty_CurrentHardwareSampleRate:
        return give<Float64>(device->hardwareSampleRate(), ioSize, out);
    case kAudioSessionProperty_CurrentHardwareInputNumberChannels:
        // Reports 0 input channels whenever input is unavailable, whatever count the device gives.
        return give<UInt32>(device->inputAvailable() ? device->hardwareInputChannels() : 0, ioSize,
                            out);
    case kAudioSessionProperty_CurrentHardwareOutputNumberChannels:
        return give<UInt32>(device->hardwareOutputChannels(), ioSize, out);
    default:
        return kAudioSessionUnsupportedPropertyError;
    }
}

// Uses unique_lock so the category branch can release the lock before routeChanged. That call
// locks mutex_ again in post(), and std::mutex is not recursive.
OSStatus AudioSessionCore::setProperty(AudioSessionPropertyID id, UInt32 size, const void* data) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!initialized_)
        return kAudioSessionNotInitialized;
    if (!data)
        return kAudio_ParamError;
    // Every settable property is a 4-byte UInt32; memcpy reads it without assuming data is
    // aligned.
    if (size != 4)
        return kAudioSessionBadPropertySizeError;
    UInt32 value;
    std::memcpy(&value, data, 4);
    switch (id) {
    case kAudioSessionProperty_AudioCategory:
        switch (value) {
        case kAudioSessionCategory_AmbientSound:
        case kAudioSessionCategory_SoloAmbientSound:
        case kAudioSessionCategory_MediaPlayback:
        case kAudioSessionCategory_RecordAudio:
        case kAudioSessionCategory_PlayAndRecord:
            break;
        default:
            return kAudio_ParamError;
        }
        // Setting the same category again posts nothing. A change posts a CategoryChange route
        // change with an empty old route.
        if (value != category_) {
            category_ = value;
            lock.unlock();
            routeChanged(kAudioSessionRouteChangeReason_CategoryChange, "");
        }
        return 0;
    case kAudioSessionProperty_OverrideAudioRoute:
        if (value != kAudioSessionOverrideAudioRoute_None &&
            value != kAudioSessionOverrideAudioRoute_Speaker)
            return kAudio_ParamError;
        // The override is accepted only while the category is PlayAndRecord, and no listener is
        // told of it.
        if (category_ != kAudioSessionCategory_PlayAndRecord)
            return kAudioSessionIncompatibleCategory;
        routeOverride_ = value;
        return 0;
    default:
        return kAudioSessionUnsupportedPropertyError;
    }
}

OSStatus AudioSessionCore::addListener(AudioSessionPropertyID id, AudioSessionPropertyListener proc,
                                       void* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_)
        return kAudioSessionNotInitialized;
    if (!proc)
        return kAudio_ParamError;
    // Only route-change and input-availability listeners are accepted. Duplicate registrations are
    // all kept, and each one is called.
    if (id != kAudioSessionProperty_AudioRouteChange &&
        id != kAudioSessionProperty_AudioInputAvailable)
        return kAudioSessionUnsupportedPropertyError;
    listeners_.push_back({id, proc, data});
    return 0;
}

OSStatus AudioSessionCore::removeListener(AudioSessionPropertyID id,
                                          AudioSessionPropertyListener proc, void* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removes the first entry whose id, proc and data all match, so with duplicates one call
    // removes one entry. When nothing matches, it returns kAudio_ParamError.
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
        if (it->id == id && it->proc == proc && it->data == data) {
            listeners_.erase(it);
            return 0;
        }
    }
    return kAudio_ParamError;
}

// Nothing is posted before initialize, or when loop_ is null and RunLoop::main() is also null.
void AudioSessionCore::post(std::function<void()> task) {
    RunLoop* loop;
    unsigned generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!initialized_)
            return;
        loop = loop_ ? loop_ : RunLoop::main();
        generation = generation_;
    }
    if (!loop)
        return;
    // The generation is compared under the lock on the loop's thread. The task then runs after the
    // lock is released, because tasks take mutex_ themselves.
    loop->post([this, generation, task = std::move(task)] {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (generation != generation_)
                return;
        }
        task();
    });
}

// The listener and its data are read when the task runs, not when it was posted.
void AudioSessionCore::interruption(UInt32 state) {
    post([this, state] {
        AudioSessionInterruptionListener listener;
        void* data;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listener = interruptionListener_;
            data = interruptionData_;
        }
        if (listener)
            listener(data, state);
    });
}

// The dictionary lives only for the listener calls. The listener list is copied, so a proc may add
// or remove listeners while the loop runs.
void AudioSessionCore::routeChanged(SInt32 reason, const std::string& oldRoute) {
    post([this, reason, oldRoute] {
        AudioSessionRouteChangeDictionary info;
        info.numbers[kAudioSession_AudioRouteChangeKey_Reason] = reason;
        info.texts[kAudioSession_AudioRouteChangeKey_OldRoute] = oldRoute;
        std::vector<Listener> listeners;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listeners = listeners_;
        }
        for (const Listener& l : listeners)
            if (l.id == kAudioSessionProperty_AudioRouteChange)
                l.proc(l.data, l.id, sizeof info, &info);
    });
}

// Each listener gets a pointer to a UInt32 that is 1 or 0 and valid only during its call.
void AudioSessionCore::inputAvailabilityChanged(bool available) {
    post([this, available] {
        UInt32 value = available ? 1 : 0;
        std::vector<Listener> listeners;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listeners = listeners_;
        }
        for (const Listener& l : listeners)
            if (l.id == kAudioSessionProperty_AudioInputAvailable)
                l.proc(l.data, l.id, sizeof value, &value);
    });
}

} // namespace tavrel
