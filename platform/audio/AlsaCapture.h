#pragma once

#include "platform/audio/AudioTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct _snd_pcm;

namespace tavrel {

class AlsaAudioDevice;
class AudioQueueCore;

// An open ALSA capture PCM of one input queue and the thread that reads it, a period at a
// time, for as long as it runs: from the queue's start to its stop, through its pauses. A
// device started for the queue gives it every frame it delivers, however late a sound server
// delivers the first ones; after a pause, frames go to the queue again from the moment it
// resumes; a stop still collects what the device had captured up to it. Frames outside those
// moments are dropped.
//
// The moments are placed in the stream by arrival: the frames waiting in the device when the
// thread looks came in at the rate before that look.
class AlsaCapture {
  public:
    // Takes over `pcm` (opened non-blocking, set up with `period` and `ring` frames).
    AlsaCapture(AlsaAudioDevice& device, _snd_pcm* pcm, const AudioStreamBasicDescription& format,
                unsigned long period, unsigned long ring);
    ~AlsaCapture();
    AlsaCapture(const AlsaCapture&) = delete;
    AlsaCapture& operator=(const AlsaCapture&) = delete;

    // Starts the device and the reading thread if they are not running.
    OSStatus run();
    // Stops the thread and the device.
    void halt();

    // The device has gone (unplugged, its server ended): nothing more comes from it.
    bool failed() const { return failed_.load(); }

    // Frames captured from now on go to `queue`; before run(), every frame the device delivers.
    void startTaking(AudioQueueCore& queue);
    // Frames captured up to now still go to the queue; returns once they have (or the device
    // stalled), and the thread no longer touches the queue.
    void stopTaking();

  private:
    using Clock = std::chrono::steady_clock;

    void readLoop();
    bool recover(long error);
    void placeMoments(std::int64_t waiting, Clock::time_point now);
    void deliver(std::int64_t frames);
    void handOver(const std::uint8_t* data, std::int64_t frames);
    bool deliverPending();
    void releaseIfDone();
    void fail(long error);

    AlsaAudioDevice& device_;
    _snd_pcm* pcm_;
    AudioStreamBasicDescription format_;
    unsigned long period_;
    unsigned long ring_;
    std::vector<std::uint8_t> scratch_;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> failed_{false};

    // Shared with the thread, under mutex_ (held only to hand frames over, never while reading).
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    AudioQueueCore* queue_ = nullptr;
    Clock::time_point startAt_;
    std::optional<Clock::time_point> stopAt_;
    static constexpr std::int64_t kUnknown = -1;
    std::int64_t startFrame_ = kUnknown; // first frame of the stream the queue takes
    std::int64_t stopFrame_ = INT64_MAX; // first frame it no longer takes
    std::int64_t readFrames_ = 0;        // frames read from the device so far (thread only)
    // Frames read for the queue that its buffers had no room for yet, kept in scratch_.
    std::int64_t pendingOffset_ = 0;
    std::int64_t pendingFrames_ = 0;
};

} // namespace tavrel
