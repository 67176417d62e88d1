#include "AlsaCapture.h"

#include "platform/audio/AlsaAudioDevice.h"
#include "platform/audio/AudioQueueCore.h"
#include "platform/log/PlatformLog.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace tavrel {

AlsaCapture::AlsaCapture(AlsaAudioDevice& device, _snd_pcm* pcm,
                         const AudioStreamBasicDescription& format, unsigned long period,
                         unsigned long ring)
    : device_(device), pcm_(pcm), format_(format), period_(period), ring_(ring),
      scratch_(static_cast<std::size_t>(ring) * format.mBytesPerFrame) {
    device_.captureOpened();
}

AlsaCapture::~AlsaCapture() {
    stopTaking();
    halt();
    snd_pcm_close(pcm_);
    device_.captureClosed();
}

OSStatus AlsaCapture::run() {
    if (failed_.load())
        return kAudioQueueErr_InvalidDevice;
    if (thread_.joinable())
        return 0;
    if (snd_pcm_prepare(pcm_) < 0)
        return kAudioQueueErr_CannotStart;
    quit_.store(false);
    thread_ = std::thread([this] { readLoop(); });
    return 0;
}

void AlsaCapture::halt() {
    if (!thread_.joinable())
        return;
    quit_.store(true);
    thread_.join();
    snd_pcm_drop(pcm_);
}

void AlsaCapture::startTaking(AudioQueueCore& queue) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_ = &queue;
    startAt_ = Clock::now();
    stopAt_.reset();
    // Not running yet: what the device captures from its start is all after this moment.
    startFrame_ = thread_.joinable() ? kUnknown : readFrames_;
    stopFrame_ = INT64_MAX;
    pendingFrames_ = 0;
}

void AlsaCapture::stopTaking() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (queue_ == nullptr)
        return;
    stopAt_ = Clock::now();
    if (thread_.joinable() && !failed_.load()) {
        // The frames up to now arrive within a period or two (a sound server adds its own
        // delivery); a device that stalls is not waited for longer than this.
        const auto patience =
            std::chrono::milliseconds(500) +
            std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(period_) / format_.mSampleRate));
        stopped_.wait_for(lock, patience, [this] { return queue_ == nullptr; });
    }
    queue_ = nullptr;
    stopAt_.reset();
}

// Under mutex_. `waiting` frames are in the device at `now`: frame readFrames_ + waiting
// arrives now, and the ones before it arrived at the rate.
void AlsaCapture::placeMoments(std::int64_t waiting, Clock::time_point now) {
    if (queue_ == nullptr)
        return;
    const std::int64_t arriving = readFrames_ + waiting;
    auto frameAt = [&](Clock::time_point t) {
        const auto since =
            std::llround(std::chrono::duration<double>(now - t).count() * format_.mSampleRate);
        return std::max(readFrames_, arriving - static_cast<std::int64_t>(since));
    };
    // A look taken before a moment says nothing about the frames after it.
    if (startFrame_ == kUnknown && now >= startAt_)
        startFrame_ = frameAt(startAt_);
    if (startFrame_ != kUnknown && stopAt_ && stopFrame_ == INT64_MAX && now >= *stopAt_)
        stopFrame_ = std::max(startFrame_, frameAt(*stopAt_));
    releaseIfDone();
}

// Under mutex_. The queue has every frame up to its stop moment: let it go.
void AlsaCapture::releaseIfDone() {
    if (queue_ != nullptr && readFrames_ >= stopFrame_ && pendingFrames_ == 0) {
        queue_ = nullptr;
        stopped_.notify_all();
    }
}

// Under mutex_. Gives the queue what its buffers take; keeps the rest pending in scratch_.
void AlsaCapture::handOver(const std::uint8_t* data, std::int64_t frames) {
    const UInt32 accepted = queue_->acceptFrames(data, static_cast<UInt32>(frames));
    device_.countRead(accepted);
    pendingFrames_ = frames - accepted;
    pendingOffset_ = (data - scratch_.data()) / format_.mBytesPerFrame + accepted;
}

// Tries to hand over the pending frames. False while some still wait for a queue buffer; a
// stop (or a queue gone) does not wait for a slow disk: what has no room then is dropped.
bool AlsaCapture::deliverPending() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pendingFrames_ == 0)
        return true;
    if (queue_ != nullptr && queue_->hasCaptureBuffer())
        handOver(scratch_.data() + pendingOffset_ * format_.mBytesPerFrame, pendingFrames_);
    if (pendingFrames_ > 0 && (queue_ == nullptr || stopAt_)) {
        device_.countDropped(static_cast<std::uint64_t>(pendingFrames_));
        pendingFrames_ = 0;
    }
    releaseIfDone();
    return pendingFrames_ == 0;
}

// Hands over what of the `frames` frames just read (in scratch_) falls between the moments.
void AlsaCapture::deliver(std::int64_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t from = readFrames_;
    readFrames_ += frames;
    if (queue_ == nullptr || startFrame_ == kUnknown)
        return;
    const std::int64_t lo = std::max(from, startFrame_);
    std::int64_t count = std::min(readFrames_, stopFrame_) - lo;
    const std::uint64_t limit = device_.config().captureFrameLimit;
    if (limit > 0) {
        const std::uint64_t taken = device_.framesRead();
        count = taken >= limit ? 0 : std::min<std::int64_t>(count, limit - taken);
    }
    if (count > 0)
        handOver(scratch_.data() + (lo - from) * format_.mBytesPerFrame, count);
    releaseIfDone();
}

bool AlsaCapture::recover(long error) {
    if (error == -EPIPE || error == -ESTRPIPE)
        device_.countXrun();
    if (snd_pcm_recover(pcm_, static_cast<int>(error), 1) < 0)
        return false;
    snd_pcm_start(pcm_);
    return true;
}

// The device has gone: the queue being served stops and says so.
void AlsaCapture::fail(long error) {
    platformLog("ALSA capture failed: %s", snd_strerror(static_cast<int>(error)));
    std::lock_guard<std::mutex> lock(mutex_);
    failed_.store(true);
    if (queue_ != nullptr)
        queue_->deviceFailed();
    queue_ = nullptr;
    stopped_.notify_all();
}

void AlsaCapture::readLoop() {
    const auto periodTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(period_) / format_.mSampleRate));
    int started = snd_pcm_start(pcm_);
    if (started < 0 && !recover(started)) {
        fail(started);
        return;
    }
    while (!quit_.load(std::memory_order_relaxed)) {
        const int ready = snd_pcm_wait(pcm_, 100);
        const snd_pcm_sframes_t waiting = ready < 0 ? ready : snd_pcm_avail_update(pcm_);
        if (waiting < 0) {
            if (!recover(waiting)) {
                fail(waiting);
                return;
            }
            continue;
        }
        const Clock::time_point now = Clock::now();
        bool serving = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            placeMoments(waiting, now);
            serving = queue_ != nullptr;
        }
        // Frames the queue had no room for (a slow disk) go first; meanwhile new ones wait in
        // the device, so a device that does not pace (ALSA's null) goes at the writer's
        // speed and a paced one overruns (an xrun, counted) only once its ring is full.
        if (!deliverPending()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (waiting == 0)
            continue;
        // Everything there is: PulseAudio's plugin holds on to a part-read fragment, and a
        // server that dies while it does hangs the plugin for good.
        const auto want =
            std::min<snd_pcm_uframes_t>(static_cast<snd_pcm_uframes_t>(waiting), ring_);
        const snd_pcm_sframes_t n = snd_pcm_readi(pcm_, scratch_.data(), want);
        if (n == -EAGAIN)
            continue;
        if (n < 0) {
            if (!recover(n)) {
                fail(n);
                return;
            }
            continue;
        }
        deliver(n);
        // Ready but serving no one: a device that does not pace (ALSA's null) is not spun on.
        if (!serving)
            std::this_thread::sleep_for(periodTime);
    }
}

} // namespace tavrel
