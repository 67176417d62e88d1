#pragma once

// A backend behind the audio layer: hardware values and one stream per started queue.
// Internal to platform/audio except for what VirtualAudioDevice shows to tests.

#include "platform/audio/AudioTypes.h"

#include <memory>
#include <string>

namespace tavrel {

class AudioQueueCore;

// The device side of one queue. The backend's device thread moves frames between the device
// and the queue core (AudioQueueCore::captureFrames / playFrames); it never runs user code.
class AudioStream {
  public:
    virtual ~AudioStream();
    virtual OSStatus start() = 0;
    // Stops moving frames; returns once the device thread no longer touches the queue core.
    virtual void pause() = 0;
    virtual void stop() = 0;
};

class AudioDevice {
  public:
    virtual ~AudioDevice();
    virtual std::string name() const = 0;
    virtual double hardwareSampleRate() = 0;
    virtual UInt32 hardwareInputChannels() = 0;
    virtual UInt32 hardwareOutputChannels() = 0;
    virtual bool inputAvailable() = 0;
    // Opens the device for `queue` in the queue's format (null and *status set on failure).
    virtual std::unique_ptr<AudioStream> openStream(AudioQueueCore& queue, OSStatus* status) = 0;
    // System output volume, 0..1.
    virtual float outputVolume();
    virtual void setOutputVolume(float volume);

    // The installed backend; the first call installs the default (see AudioBackend).
    static AudioDevice* current();

  protected:
    float volume_ = 1.0f;
};

} // namespace tavrel
