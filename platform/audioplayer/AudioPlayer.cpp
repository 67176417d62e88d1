#include "AudioPlayer.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/FileURL.h"
#include "platform/audio/FormatStatus.h"
#include "platform/audio/LinearPCM.h"
#include "platform/audioplayer/PlaybackSource.h"
#include "platform/audioplayer/TimeStretcher.h"
#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavrel {

namespace {
constexpr int kBuffers = 3;
// Short buffers keep the reported position close to what is heard.
constexpr double kBufferSeconds = 0.1;
// A change between the file's samples and stretched ones is crossfaded over this long.
constexpr double kRateCrossfadeSeconds = 0.01;
// The silent buffers that start a stretched run.
constexpr UInt32 kKickFrames = 32;

// Fills in why a file gave no player; false, for the caller to return.
bool fail(std::string* error, OSStatus* status, const char* what, OSStatus code) {
    char text[20];
    *error = std::string(what) + " (" + formatStatus(text, code) + ")";
    *status = code;
    return false;
}
} // namespace

class AudioPlayer::Impl {
  public:
    ~Impl() {
        if (queue_ != nullptr)
            AudioQueueDispose(queue_, true);
        if (file_ != nullptr)
            AudioFileClose(file_);
    }

    bool open(const std::string& path, std::string* error, OSStatus* failure) {
        path_ = path;
        CFURLRef url = CFURLCreateWithFileSystemPath(path, kCFURLPOSIXPathStyle, false);
        OSStatus status = AudioFileOpenURL(url, kAudioFileReadPermission, 0, &file_);
        CFRelease(url);
        if (status != 0) {
            file_ = nullptr;
            return fail(error, failure, "The file could not be opened", status);
        }
        UInt32 size = sizeof(format_);
        status = AudioFileGetProperty(file_, kAudioFilePropertyDataFormat, &size, &format_);
        UInt64 packets = 0;
        UInt32 countSize = sizeof(packets);
        if (status == 0)
            status = AudioFileGetProperty(file_, kAudioFilePropertyAudioDataPacketCount, &countSize,
                                          &packets);
        if (status != 0)
            return fail(error, failure, "The file's format could not be read", status);
        packetCount_ = static_cast<SInt64>(packets);
        // Only packed linear PCM (a frame a packet) is played; another file is one we cannot open.
        if (format_.mFormatID != kAudioFormatLinearPCM || format_.mSampleRate <= 0 ||
            format_.mFramesPerPacket != 1 || format_.mBytesPerFrame == 0 ||
            format_.mBytesPerPacket != format_.mBytesPerFrame || !LinearPCM::isSupported(format_))
            return fail(error, failure, "The file's audio format cannot be played",
                        kAudioFileUnsupportedDataFormatError);
        framesPerBuffer_ = std::max<UInt32>(
            1, static_cast<UInt32>(std::ceil(format_.mSampleRate * kBufferSeconds)));
        crossfadeFrames_ = std::max<UInt32>(
            1, static_cast<UInt32>(std::lround(format_.mSampleRate * kRateCrossfadeSeconds)));
        source_.open(file_, format_, packetCount_, std::max(framesPerBuffer_, crossfadeFrames_));
        return true;
    }

    double duration() const { return secondsOf(packetCount_); }

    double currentTime() const {
        return secondsOf(playing_.load() ? heard_.load() : positionPacket_);
    }

    double timeSaved() const { return secondsOf(savedFrames_.load()); }

    // The output queue is made on first use: asking a file's duration needs no device. Its
    // buffers are filled on its own thread; the running state still reaches us on the main loop.
    bool makeQueue() {
        if (queue_ != nullptr)
            return true;
        OSStatus status =
            AudioQueueNewOutput(&format_, onOutputBuffer, this, RunLoop::main(), nullptr,
                                kAudioQueueFlag_CallbackOnQueueThread, &queue_);
        if (status != 0) {
            queue_ = nullptr;
            return false;
        }
        AudioQueueAddPropertyListener(queue_, kAudioQueueProperty_IsRunning, onRunningChanged,
                                      this);
        for (int i = 0; i < kBuffers; ++i) {
            status = AudioQueueAllocateBuffer(queue_, framesPerBuffer_ * format_.mBytesPerFrame,
                                              &buffers_[i]);
            if (status != 0) {
                AudioQueueDispose(queue_, true);
                queue_ = nullptr;
                return false;
            }
            buffers_[i]->mUserData = &marks_[i];
        }
        fade_.assign(static_cast<std::size_t>(crossfadeFrames_) * format_.mBytesPerFrame, 0);
        return true;
    }

    bool prepare() {
        if (prepared_)
            return true;
        if (!makeQueue())
            return false;
        source_.seek(positionPacket_);
        heard_.store(source_.memoFrame());
        activeRate_ = requestedRate_.load(std::memory_order_acquire);
        stretching_ = activeRate_ != 1.0 && stretcher_ != nullptr;
        fadeFrames_ = 0;
        draining_.store(false);
        queuedAny_ = false;
        if (stretching_) {
            // The stretching is the callback thread's: short silent buffers start the queue, and
            // their callbacks begin the stretcher and fill them with the memo.
            needBegin_ = true;
            queuedAny_ = source_.memoFrame() < packetCount_;
            if (queuedAny_)
                for (auto* buffer : buffers_)
                    kick(buffer);
        } else {
            for (auto* buffer : buffers_)
                queuedAny_ = fill(buffer) || queuedAny_;
        }
        prepared_ = true;
        return true;
    }

    bool play() {
        if (playing_.load())
            return true;
        ++endTicket_;
        if (!prepare())
            return false;
        if (!queuedAny_) {
            // At (or past) the end: an empty queue would never report its end.
            endAtOnce();
            return true;
        }
        run_.fetch_add(1);
        playing_.store(true);
        if (AudioQueueStart(queue_, nullptr) != 0) {
            playing_.store(false);
            return false;
        }
        return true;
    }

    void stop() {
        ++endTicket_; // an end not yet told is no longer true
        const bool wasPlaying = playing_.exchange(false);
        prepared_ = false;
        // Every callback has returned when this returns: the buffers and the stretcher are ours.
        if (queue_ != nullptr)
            AudioQueueStop(queue_, true);
        draining_.store(false);
        if (wasPlaying)
            positionPacket_ = std::min(heard_.load(), packetCount_);
    }

    void setCurrentTime(double seconds) {
        const auto packet =
            static_cast<SInt64>(std::llround(std::max(0.0, seconds) * format_.mSampleRate));
        const bool wasPlaying = playing_.load();
        if (wasPlaying || prepared_)
            stop(); // primed from the old position
        positionPacket_ = std::clamp<SInt64>(packet, 0, packetCount_);
        if (wasPlaying)
            play();
    }

    void setRate(double rate) {
        if (!std::isfinite(rate))
            return;
        rate = std::clamp(rate, TimeStretcher::kMinRate, TimeStretcher::kMaxRate);
        // Made here, before the callback thread can want it.
        if (rate != 1.0 && stretcher_ == nullptr)
            stretcher_ = std::make_unique<TimeStretcher>(format_, framesPerBuffer_);
        requestedRate_.store(rate, std::memory_order_release);
        if (prepared_ && !playing_.load())
            stop(); // primed at the old speed
    }

    double rate() const { return requestedRate_.load(); }

    void setSkips(const std::vector<SkipRange>& ranges) {
        const bool wasPlaying = playing_.load();
        if (wasPlaying || prepared_)
            stop();
        source_.setSkips(ranges);
        if (wasPlaying)
            play();
    }

    std::string path_;
    AudioPlayer* owner_ = nullptr;
    AudioPlayerDelegate* delegate_ = nullptr;
    std::atomic<bool> playing_{false};

  private:
    // Where a buffer's audio ends in memo time, and how many frames it plays.
    struct BufferMark {
        SInt64 memoEnd = 0;
        UInt32 frames = 0;
    };

    double secondsOf(SInt64 frames) const {
        if (format_.mSampleRate <= 0)
            return 0;
        return static_cast<double>(frames) / format_.mSampleRate;
    }

    // A few frames of silence that end at once, for the callback to fill the buffer.
    void kick(AudioQueueBufferRef buffer) {
        const UInt32 frames = std::min(kKickFrames, framesPerBuffer_);
        source_.peek(-static_cast<SInt64>(frames), frames, buffer->mAudioData);
        buffer->mAudioDataByteSize = frames * format_.mBytesPerFrame;
        *static_cast<BufferMark*>(buffer->mUserData) = {source_.memoFrame(), 0};
        AudioQueueEnqueueBuffer(queue_, buffer, 0, nullptr);
    }

    // Moves to another speed between two buffers. Between the file's own samples and the
    // stretched ones the two overlap in a short crossfade, so the change does not click.
    void changeRate(double rate) {
        if (rate != 1.0 && stretching_) {
            stretcher_->setRate(rate);
        } else if (rate != 1.0) {
            const SInt64 at = source_.memoFrame();
            source_.peek(at, crossfadeFrames_, fade_.data());
            fadeFrames_ = crossfadeFrames_;
            stretcher_->begin(source_, rate);
            stretching_ = true;
            needBegin_ = false;
        } else if (stretching_ && needBegin_) {
            stretching_ = needBegin_ = false; // nothing stretched yet: the file plays from here
        } else if (stretching_) {
            const SInt64 at = source_.memoFrameAt(stretcher_->sourceIndex());
            fadeFrames_ = stretcher_->render(source_, fade_.data(), crossfadeFrames_);
            source_.seek(at);
            stretching_ = false;
        }
        activeRate_ = rate;
    }

    // Fills `buffer` with what plays next and queues it; false at the end of the memo.
    bool fill(AudioQueueBufferRef buffer) {
        const double rate = requestedRate_.load(std::memory_order_acquire);
        if (rate != activeRate_)
            changeRate(rate);
        if (stretching_ && needBegin_) {
            stretcher_->begin(source_, activeRate_);
            needBegin_ = false;
        }
        auto* data = static_cast<std::uint8_t*>(buffer->mAudioData);
        const UInt32 frames = stretching_ ? stretcher_->render(source_, data, framesPerBuffer_)
                                          : source_.read(data, framesPerBuffer_);
        if (fadeFrames_ > 0) {
            source_.crossfade(fade_.data(), data, std::min(fadeFrames_, frames));
            fadeFrames_ = 0;
        }
        if (frames == 0)
            return false;
        const SInt64 memoEnd =
            stretching_ ? source_.memoFrameAt(stretcher_->sourceIndex()) : source_.memoFrame();
        *static_cast<BufferMark*>(buffer->mUserData) = {memoEnd, frames};
        buffer->mAudioDataByteSize = frames * format_.mBytesPerFrame;
        AudioQueueEnqueueBuffer(queue_, buffer, 0, nullptr);
        return true;
    }

    // On the queue's callback thread; no allocation, no lock of ours.
    static void onOutputBuffer(void* userData, AudioQueueRef, AudioQueueBufferRef buffer) {
        auto* self = static_cast<Impl*>(userData);
        if (!self->playing_.load())
            return;
        // The buffer has been played.
        const BufferMark mark = *static_cast<BufferMark*>(buffer->mUserData);
        const SInt64 heard = self->heard_.load();
        self->savedFrames_.fetch_add(mark.memoEnd - heard - static_cast<SInt64>(mark.frames));
        self->heard_.store(mark.memoEnd);
        if (!self->draining_.load() && !self->fill(buffer)) {
            // Nothing left: play out what is queued; the queue then reports it stopped running.
            self->draining_.store(true);
            self->drainRun_.store(self->run_.load());
            AudioQueueStop(self->queue_, false);
        }
    }

    // Ends the run as a natural end does; the delegate hears of it from the main loop, never
    // from inside play().
    void endAtOnce() {
        playing_.store(false);
        prepared_ = false;
        draining_.store(false);
        positionPacket_ = 0;
        const unsigned ticket = ++endTicket_;
        RunLoop::main()->post([this, alive = std::weak_ptr<int>(alive_), ticket] {
            if (alive.expired() || endTicket_ != ticket)
                return;
            if (delegate_ != nullptr)
                delegate_->audioPlayerDidFinishPlaying(owner_, true);
        });
    }

    // On the main loop.
    static void onRunningChanged(void* userData, AudioQueueRef queue, AudioQueuePropertyID id) {
        auto* self = static_cast<Impl*>(userData);
        UInt32 running = 1;
        UInt32 size = sizeof(running);
        AudioQueueGetProperty(queue, id, &running, &size);
        if (running != 0 || !self->playing_.load() || !self->draining_.load() ||
            self->drainRun_.load() != self->run_.load())
            return;
        // The natural end: back to the start, and the delegate hears of it.
        self->playing_.store(false);
        self->prepared_ = false;
        self->draining_.store(false);
        self->positionPacket_ = 0;
        if (self->delegate_ != nullptr)
            self->delegate_->audioPlayerDidFinishPlaying(self->owner_, true);
    }

    AudioFileID file_ = nullptr;
    AudioQueueRef queue_ = nullptr;
    AudioQueueBufferRef buffers_[kBuffers] = {};
    BufferMark marks_[kBuffers];
    AudioStreamBasicDescription format_{};
    SInt64 packetCount_ = 0;
    UInt32 framesPerBuffer_ = 1;
    UInt32 crossfadeFrames_ = 1;

    // Main thread (and the callback thread's only while the queue runs: see stop()).
    SInt64 positionPacket_ = 0; // where playback starts next (or stood when stopped)
    bool prepared_ = false;
    bool queuedAny_ = false; // the last preparation queued something to play
    unsigned endTicket_ = 0; // an end told later only while this stays as it was
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<TimeStretcher> stretcher_;

    // Shared between the threads.
    std::atomic<double> requestedRate_{1.0};
    std::atomic<SInt64> heard_{0};       // memo frame at the end of the last buffer played
    std::atomic<SInt64> savedFrames_{0}; // memo frames heard less frames played
    std::atomic<bool> draining_{false};
    std::atomic<unsigned> run_{0};
    std::atomic<unsigned> drainRun_{0};

    // What fills the buffers: the main thread while priming, then the callback thread.
    PlaybackSource source_;
    double activeRate_ = 1.0;
    bool stretching_ = false;
    bool needBegin_ = false;
    std::vector<std::uint8_t> fade_; // the old speed's last frames, faded out under the new
    UInt32 fadeFrames_ = 0;
};

std::unique_ptr<AudioPlayer>
AudioPlayer::initWithContentsOfURL(const std::string& path, std::string* error, OSStatus* status) {
    auto impl = std::make_unique<Impl>();
    std::string message;
    OSStatus failure = 0;
    if (!impl->open(path, &message, &failure)) {
        if (error != nullptr)
            *error = message;
        if (status != nullptr)
            *status = failure;
        return nullptr;
    }
    if (status != nullptr)
        *status = 0;
    std::unique_ptr<AudioPlayer> player(new AudioPlayer(std::move(impl)));
    player->impl_->owner_ = player.get();
    return player;
}

AudioPlayer::AudioPlayer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AudioPlayer::~AudioPlayer() = default;

bool AudioPlayer::prepareToPlay() {
    return impl_->prepare();
}
bool AudioPlayer::play() {
    return impl_->play();
}
void AudioPlayer::stop() {
    impl_->stop();
}
bool AudioPlayer::isPlaying() const {
    return impl_->playing_.load();
}
double AudioPlayer::currentTime() const {
    return impl_->currentTime();
}
void AudioPlayer::setCurrentTime(double seconds) {
    impl_->setCurrentTime(seconds);
}
double AudioPlayer::duration() const {
    return impl_->duration();
}
void AudioPlayer::setRate(double rate) {
    impl_->setRate(rate);
}
double AudioPlayer::rate() const {
    return impl_->rate();
}
void AudioPlayer::setSkips(const std::vector<SkipRange>& ranges) {
    impl_->setSkips(ranges);
}
double AudioPlayer::timeSaved() const {
    return impl_->timeSaved();
}
void AudioPlayer::setDelegate(AudioPlayerDelegate* delegate) {
    impl_->delegate_ = delegate;
}
AudioPlayerDelegate* AudioPlayer::delegate() const {
    return impl_->delegate_;
}
const std::string& AudioPlayer::path() const {
    return impl_->path_;
}

} // namespace tavrel
