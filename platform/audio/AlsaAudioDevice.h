#pragma once

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioDevice.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

struct _snd_pcm;

namespace tavrel {

// ALSA: capture and playback on named PCMs ("default" unless configured), so PipeWire and
// PulseAudio systems work through their ALSA plugins. The hardware values are the capture
// device's native ones (a fixed rate/channel count, else 48000 Hz / 2 channels when the device
// converts). Input is unavailable when the capture PCM does not open.
//
// Each input queue opens a capture of its own (AlsaCapture) when it is made, at the press, and
// closes it when it is disposed: the microphone is in use only while a take records or is
// paused, so a desktop's microphone indicator is off and the sound server's source may suspend
// otherwise. Its thread reads the PCM, waits for a free queue buffer as long as the ALSA ring
// can hold the incoming frames, then counts them as lost. Each output queue gets a thread doing
// blocking writes. ALSA overruns and underruns are recovered (snd_pcm_recover) and counted; a
// capture device that cannot be recovered (unplugged, its server gone) stops its queue.
//
// Sizes: capture periods of a tenth of a second (4800 frames at 48 kHz) and a ring of half a
// second (a slow disk write loses nothing); playback periods of 1024 frames (2048 from
// 88.2 kHz), a ring of a fifth. Through PulseAudio's plugin a capture period is the fragment the
// server sends, and its CPU for the stream follows it. In bench/audio/pulse_capture_bench.sh (a
// player into a 44.1 kHz null sink, its monitor captured at 48 kHz stereo), arecord cost the
// server 1.30-2.02 % of a core with periods of 1024 frames, 0.81-1.25 % with 2048, 0.44-0.88 %
// with 4096 and 0.40-0.76 % with 4800, against 0.38-0.55 % with its defaults (125 ms periods,
// a 500 ms ring); our stream, with 4800, 0.42-0.48 %. A level meter read 30 times a second still
// moves on every read: the queue shows each period's level in thirtieths of a second, one after
// the other, a period late (AudioQueueCore).

class AlsaAudioDevice : public AudioDevice {
  public:
    explicit AlsaAudioDevice(const AlsaConfig& config);
    ~AlsaAudioDevice() override;

    std::string name() const override { return "alsa"; }
    double hardwareSampleRate() override;
    UInt32 hardwareInputChannels() override;
    UInt32 hardwareOutputChannels() override;
    bool inputAvailable() override;
    std::unique_ptr<AudioStream> openStream(AudioQueueCore& queue, OSStatus* status) override;

    // Records from another PCM from the next input queue on; a running take keeps its own.
    // The hardware values are learnt afresh from the new device.
    void setCaptureDevice(const std::string& name);
    std::string captureDevice();

    // Totals over every stream: frames read from capture PCMs, xruns recovered, frames
    // captured with no free queue buffer.
    std::uint64_t framesRead() const { return framesRead_.load(); }
    std::uint64_t xruns() const { return xruns_.load(); }
    std::uint64_t framesDropped() const { return framesDropped_.load(); }

    // Used by the streams.
    void countRead(std::uint64_t frames) { framesRead_ += frames; }
    void countXrun() { ++xruns_; }
    void countDropped(std::uint64_t frames) { framesDropped_ += frames; }
    void captureOpened() { ++capturesOpen_; }
    void captureClosed() { --capturesOpen_; }
    const AlsaConfig& config() const { return config_; }

  private:
    void probe();
    _snd_pcm* openPcm(const std::string& name, bool input,
                      const AudioStreamBasicDescription& format, unsigned long* period,
                      unsigned long* ring, OSStatus* status);

    AlsaConfig config_; // captureDevice under mutex_: the settings screen may change it
    std::mutex mutex_;
    // How long an answer to "does the capture PCM open?" stands before it is asked again.
    static constexpr std::chrono::milliseconds kFreshAnswer{1000};
    bool probed_ = false;
    bool playbackProbed_ = false;
    bool captureOpens_ = false;
    std::chrono::steady_clock::time_point captureCheckedAt_;
    double rate_ = 48000;
    UInt32 inputChannels_ = 0;
    UInt32 outputChannels_ = 2;
    std::atomic<std::uint64_t> framesRead_{0};
    std::atomic<std::uint64_t> xruns_{0};
    std::atomic<std::uint64_t> framesDropped_{0};
    std::atomic<int> capturesOpen_{0};
};

} // namespace tavrel
