#include "AlsaAudioDevice.h"

#include "platform/audio/AlsaCapture.h"
#include "platform/audio/AudioQueueCore.h"
#include "platform/log/PlatformLog.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace tavrel {

namespace {

// libasound reports every failed open on stderr; a missing device is an ordinary answer here.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_format_t alsaFormat(const AudioStreamBasicDescription& f) {
    bool big = f.mFormatFlags & kLinearPCMFormatFlagIsBigEndian;
    if (f.mFormatFlags & kLinearPCMFormatFlagIsFloat)
        return f.mBitsPerChannel == 32
                   ? (big ? SND_PCM_FORMAT_FLOAT_BE : SND_PCM_FORMAT_FLOAT_LE)
                   : (big ? SND_PCM_FORMAT_FLOAT64_BE : SND_PCM_FORMAT_FLOAT64_LE);
    switch (f.mBitsPerChannel) {
    case 8:
        return (f.mFormatFlags & kLinearPCMFormatFlagIsSignedInteger) ? SND_PCM_FORMAT_S8
                                                                      : SND_PCM_FORMAT_U8;
    case 16:
        return big ? SND_PCM_FORMAT_S16_BE : SND_PCM_FORMAT_S16_LE;
    case 24:
        return big ? SND_PCM_FORMAT_S24_3BE : SND_PCM_FORMAT_S24_3LE;
    default:
        return big ? SND_PCM_FORMAT_S32_BE : SND_PCM_FORMAT_S32_LE;
    }
}

// Playback: a device thread doing blocking writes.
class AlsaPlayback : public AudioStream {
  public:
    AlsaPlayback(AlsaAudioDevice& device, AudioQueueCore& core, snd_pcm_t* pcm,
                 snd_pcm_uframes_t period)
        : device_(device), core_(core), pcm_(pcm), period_(period),
          buffer_(static_cast<std::size_t>(period) * core.format().mBytesPerFrame) {}

    ~AlsaPlayback() override {
        stop();
        snd_pcm_close(pcm_);
    }

    OSStatus start() override {
        if (thread_.joinable())
            return 0;
        int err = snd_pcm_prepare(pcm_);
        if (err < 0)
            return kAudioQueueErr_CannotStart;
        running_.store(true);
        thread_ = std::thread([this] { playbackLoop(); });
        return 0;
    }

    void pause() override { halt(); }
    void stop() override { halt(); }

  private:
    void halt() {
        running_.store(false);
        if (thread_.joinable())
            thread_.join();
        snd_pcm_drop(pcm_);
    }

    bool recover(snd_pcm_sframes_t err) {
        if (err == -EPIPE || err == -ESTRPIPE)
            device_.countXrun();
        return snd_pcm_recover(pcm_, static_cast<int>(err), 1) >= 0;
    }

    void playbackLoop() {
        while (running_.load(std::memory_order_relaxed)) {
            core_.playFrames(buffer_.data(), static_cast<UInt32>(period_));
            const std::uint8_t* p = buffer_.data();
            snd_pcm_uframes_t left = period_;
            while (left > 0 && running_.load(std::memory_order_relaxed)) {
                snd_pcm_sframes_t n = snd_pcm_writei(pcm_, p, left);
                if (n == -EAGAIN)
                    continue;
                if (n < 0) {
                    if (!recover(n)) {
                        platformLog("ALSA playback failed: %s", snd_strerror(static_cast<int>(n)));
                        return;
                    }
                    continue;
                }
                left -= static_cast<snd_pcm_uframes_t>(n);
                p += static_cast<std::size_t>(n) * core_.format().mBytesPerFrame;
            }
        }
    }

    AlsaAudioDevice& device_;
    AudioQueueCore& core_;
    snd_pcm_t* pcm_;
    snd_pcm_uframes_t period_;
    std::vector<std::uint8_t> buffer_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

// Capture: the device runs from the queue's start to its stop, paused or not, so a resume
// takes from its own moment.
class AlsaInput : public AudioStream {
  public:
    AlsaInput(AudioQueueCore& core, std::unique_ptr<AlsaCapture> capture)
        : core_(core), capture_(std::move(capture)) {}
    ~AlsaInput() override { stop(); }

    OSStatus start() override {
        capture_->startTaking(core_);
        const OSStatus status = capture_->run();
        if (status != 0)
            capture_->stopTaking();
        return status;
    }
    void pause() override { capture_->stopTaking(); }
    void stop() override {
        capture_->stopTaking();
        capture_->halt();
    }

  private:
    AudioQueueCore& core_;
    std::unique_ptr<AlsaCapture> capture_;
};

} // namespace

AlsaAudioDevice::AlsaAudioDevice(const AlsaConfig& config) : config_(config) {
    snd_lib_error_set_handler(quietAlsa);
}

AlsaAudioDevice::~AlsaAudioDevice() = default;

void AlsaAudioDevice::probe() {
    if (probed_)
        return;
    probed_ = true;
    snd_pcm_t* pcm = nullptr;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    captureCheckedAt_ = std::chrono::steady_clock::now();
    if (snd_pcm_open(&pcm, config_.captureDevice.c_str(), SND_PCM_STREAM_CAPTURE,
                     SND_PCM_NONBLOCK) == 0) {
        captureOpens_ = true;
        if (snd_pcm_hw_params_any(pcm, hw) >= 0) {
            unsigned rmin = 0, rmax = 0, cmin = 0, cmax = 0;
            int dir = 0;
            snd_pcm_hw_params_get_rate_min(hw, &rmin, &dir);
            snd_pcm_hw_params_get_rate_max(hw, &rmax, &dir);
            snd_pcm_hw_params_get_channels_min(hw, &cmin);
            snd_pcm_hw_params_get_channels_max(hw, &cmax);
            // A device with one rate (or channel count) has that as its native value; one
            // that converts takes the common desktop values.
            if (rmin == rmax && rmin > 0)
                rate_ = rmin;
            else if (rmin <= 48000 && 48000 <= rmax)
                rate_ = 48000;
            else if (rmin <= 44100 && 44100 <= rmax)
                rate_ = 44100;
            else if (rmin > 0)
                rate_ = rmin;
            if (cmin == cmax && cmin > 0)
                inputChannels_ = cmin;
            else if (cmin <= 2 && 2 <= cmax)
                inputChannels_ = 2;
            else
                inputChannels_ = cmin > 0 ? cmin : 1;
        } else {
            inputChannels_ = 1;
        }
        snd_pcm_close(pcm);
    }
    if (config_.rate > 0)
        rate_ = config_.rate;
    if (config_.channels > 0)
        inputChannels_ = config_.channels;
}

double AlsaAudioDevice::hardwareSampleRate() {
    std::lock_guard<std::mutex> lock(mutex_);
    probe();
    return rate_;
}

UInt32 AlsaAudioDevice::hardwareInputChannels() {
    std::lock_guard<std::mutex> lock(mutex_);
    probe();
    return captureOpens_ ? inputChannels_ : 0;
}

// Asked only for playback: a take that never plays opens no playback PCM (through a sound
// server each open is a client of its own).
UInt32 AlsaAudioDevice::hardwareOutputChannels() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (playbackProbed_)
        return outputChannels_;
    playbackProbed_ = true;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, config_.playbackDevice.c_str(), SND_PCM_STREAM_PLAYBACK,
                     SND_PCM_NONBLOCK) == 0) {
        snd_pcm_hw_params_t* hw;
        snd_pcm_hw_params_alloca(&hw);
        if (snd_pcm_hw_params_any(pcm, hw) >= 0) {
            unsigned cmin = 0, cmax = 0;
            snd_pcm_hw_params_get_channels_min(hw, &cmin);
            snd_pcm_hw_params_get_channels_max(hw, &cmax);
            outputChannels_ = (cmin <= 2 && 2 <= cmax) ? 2 : (cmin > 0 ? cmin : 2);
        }
        snd_pcm_close(pcm);
    }
    return outputChannels_;
}

bool AlsaAudioDevice::inputAvailable() {
    std::string name;
    {
        // A take of ours holds the device: a second open of it may fail.
        if (capturesOpen_.load() > 0)
            return true;
        std::lock_guard<std::mutex> lock(mutex_);
        // Starting a take asks several times within a moment; one open answers them all.
        if (!probed_) {
            probe();
            return captureOpens_;
        }
        if (std::chrono::steady_clock::now() - captureCheckedAt_ < kFreshAnswer)
            return captureOpens_;
        name = config_.captureDevice;
    }
    // Asked afresh: a headset or USB microphone may have come or gone.
    snd_pcm_t* pcm = nullptr;
    bool ok = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) == 0;
    if (ok)
        snd_pcm_close(pcm);
    std::lock_guard<std::mutex> lock(mutex_);
    if (name != config_.captureDevice)
        return captureOpens_; // switched meanwhile: the answer was for the old device
    if (ok && !captureOpens_)
        probed_ = false; // learn the device that appeared
    probe();
    captureOpens_ = ok;
    captureCheckedAt_ = std::chrono::steady_clock::now();
    return ok;
}

snd_pcm_t* AlsaAudioDevice::openPcm(const std::string& name, bool input,
                                    const AudioStreamBasicDescription& f, unsigned long* periodOut,
                                    unsigned long* ringOut, OSStatus* status) {
    snd_pcm_t* pcm = nullptr;
    // Capture waits for its frames with a timeout, so a stalled device never holds up a stop.
    if (snd_pcm_open(&pcm, name.c_str(), input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                     input ? SND_PCM_NONBLOCK : 0) < 0) {
        *status = kAudioQueueErr_InvalidDevice;
        return nullptr;
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = static_cast<unsigned>(f.mSampleRate);
    // Capture: periods of a tenth of a second, light on a sound server (see the header), and
    // half a second in the ring so that a slow disk write does not lose input. Playback: about
    // 21 ms periods, a fifth of a second in the ring.
    snd_pcm_uframes_t period = input ? rate / 10 : (rate >= 88200 ? 2048 : 1024);
    snd_pcm_uframes_t ring = input ? rate / 2 : rate / 5;
    int dir = 0;
    bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
              snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
              snd_pcm_hw_params_set_format(pcm, hw, alsaFormat(f)) >= 0 &&
              snd_pcm_hw_params_set_channels(pcm, hw, f.mChannelsPerFrame) >= 0 &&
              snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) >= 0 &&
              snd_pcm_hw_params_set_rate(pcm, hw, rate, 0) >= 0 &&
              static_cast<double>(rate) == f.mSampleRate &&
              snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir) >= 0 &&
              snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &ring) >= 0 &&
              snd_pcm_hw_params(pcm, hw) >= 0;
    if (ok) {
        snd_pcm_hw_params_get_period_size(hw, &period, &dir);
        snd_pcm_hw_params_get_buffer_size(hw, &ring);
    }
    if (!ok || period == 0 || ring < period) {
        snd_pcm_close(pcm);
        *status = kAudioQueueErr_InvalidFormat;
        return nullptr;
    }
    *periodOut = period;
    *ringOut = ring;
    *status = 0;
    return pcm;
}

void AlsaAudioDevice::setCaptureDevice(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (name == config_.captureDevice)
        return;
    config_.captureDevice = name;
    probed_ = false;
    captureOpens_ = false;
}

std::string AlsaAudioDevice::captureDevice() {
    std::lock_guard<std::mutex> lock(mutex_);
    return config_.captureDevice;
}

std::unique_ptr<AudioStream> AlsaAudioDevice::openStream(AudioQueueCore& queue, OSStatus* status) {
    const AudioStreamBasicDescription& f = queue.format();
    if (queue.isInput()) {
        // Opened here, at the press: the microphone is in use only while a take has it.
        const std::string name = captureDevice();
        unsigned long period = 0, ring = 0;
        snd_pcm_t* pcm = openPcm(name, true, f, &period, &ring, status);
        if (pcm == nullptr)
            return nullptr;
        return std::make_unique<AlsaInput>(
            queue, std::make_unique<AlsaCapture>(*this, pcm, f, period, ring));
    }
    unsigned long period = 0, ring = 0;
    snd_pcm_t* pcm = openPcm(config_.playbackDevice, false, f, &period, &ring, status);
    if (pcm == nullptr)
        return nullptr;
    return std::make_unique<AlsaPlayback>(*this, queue, pcm, period);
}

} // namespace tavrel
