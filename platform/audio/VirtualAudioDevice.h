#pragma once

// The virtual audio device: a real backend of the audio layer with no sound card.
//
// Input: silence, a tone or the frames of a WAV/CAF file, converted to each input queue's
// format. The tone is exact and reproducible: frame n of channel c is
// toneSample(config, n, c) (channel c plays (c + 1) x the tone frequency, so channels differ).
// Output: on the stepped clock every output queue's played bytes are kept in order
// (takeOutput()); on either clock they are appended to the CAF file the config names.
//
// Clocks: RealTime runs a device thread that processes one period every period's duration.
// Stepped runs nothing by itself: a test calls advanceFrames()/advanceSeconds(), which process
// that many frames on the calling thread and return once every input callback for buffers
// completed meanwhile has returned and every output completion has been posted to its run loop
// (run that loop, e.g. ManualRunLoop::runPending(), to deliver them).
//
// Typical test:
//   tavrel::ManualRunLoop loop; tavrel::RunLoop::setMain(&loop);
//   tavrel::VirtualAudioConfig cfg; cfg.clock = tavrel::VirtualAudioConfig::Clock::Stepped;
//   auto& dev = tavrel::AudioBackend::installVirtual(cfg);
//   ... start a queue ...; dev.advanceSeconds(0.5); loop.runPending();

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioTypes.h"
#include "platform/audio/VirtualAudioConfig.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tavrel {

class VirtualAudioDevice : public AudioDevice {
  public:
    explicit VirtualAudioDevice(const VirtualAudioConfig& config);
    ~VirtualAudioDevice() override;
    VirtualAudioDevice(const VirtualAudioDevice&) = delete;
    VirtualAudioDevice& operator=(const VirtualAudioDevice&) = delete;

    const VirtualAudioConfig& config() const;

    // Stepped clock only (ignored on the real-time clock).
    void advanceFrames(std::uint64_t frames);
    void advanceSeconds(double seconds);
    // Frames the device clock has run.
    std::uint64_t framesElapsed() const;

    // Injections, delivered to the session's listeners on the session's run loop.
    void beginInterruption();
    void endInterruption();
    void changeRoute(SInt32 reason); // e.g. kAudioSessionRouteChangeReason_OldDeviceUnavailable
    void setInputAvailable(bool available);
    void setHardware(double sampleRate, UInt32 inputChannels);
    // What the microphone hears from the next period on: a muted microphone, then sound.
    // A file input can only be chosen when the device was made with one.
    void setInput(VirtualAudioConfig::Input input);
    // Every running input queue hands back its next buffer with no packets in it (stepped
    // clock: returns after the callbacks ran).
    void handBackEmptyInputBuffers();

    // The bytes output queues have played since the last call, in the format of the queue
    // that played them (outputFormat()).
    std::vector<std::uint8_t> takeOutput();
    AudioStreamBasicDescription outputFormat() const;

    // Frames captured while no enqueued buffer was free, and played while none was queued.
    std::uint64_t inputOverrunFrames() const;
    std::uint64_t outputUnderrunFrames() const;

    // The tone's sample (16-bit) at frame `frame` of channel `channel`.
    static SInt16 toneSample(const VirtualAudioConfig& config, std::uint64_t frame, UInt32 channel);
    // The same as a float in -1..1 (what a float queue receives).
    static Float32 toneSampleFloat(const VirtualAudioConfig& config, std::uint64_t frame,
                                   UInt32 channel);

    // AudioDevice
    std::string name() const override { return "virtual"; }
    double hardwareSampleRate() override;
    UInt32 hardwareInputChannels() override;
    UInt32 hardwareOutputChannels() override;
    bool inputAvailable() override;
    std::unique_ptr<AudioStream> openStream(AudioQueueCore& queue, OSStatus* status) override;

    class Impl; // internal

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace tavrel
