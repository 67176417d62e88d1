#include "AudioPlayer.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/FileURL.h"
#include "platform/audio/FormatStatus.h"
#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace tavrel {

namespace {
constexpr int kBuffers = 3;
// Short buffers keep the reported position close to what is heard.
constexpr double kBufferSeconds = 0.1;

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
        UInt32 bound = 0;
        UInt32 boundSize = sizeof(bound);
        if (status == 0)
            status = AudioFileGetProperty(file_, kAudioFilePropertyPacketSizeUpperBound, &boundSize,
                                          &bound);
        if (status != 0)
            return fail(error, failure, "The file's format could not be read", status);
        packetCount_ = static_cast<SInt64>(packets);
        maxPacketSize_ = std::max<UInt32>(bound, 1);
        // Only linear PCM is played; a compressed file is one we cannot open.
        if (format_.mFormatID != kAudioFormatLinearPCM || format_.mSampleRate <= 0)
            return fail(error, failure, "The file's audio format cannot be played",
                        kAudioFileUnsupportedDataFormatError);
        const double packetsPerSecond =
            format_.mFramesPerPacket > 0 ? format_.mSampleRate / format_.mFramesPerPacket : 0;
        packetsPerBuffer_ =
            std::max<UInt32>(1, static_cast<UInt32>(std::ceil(packetsPerSecond * kBufferSeconds)));
        return true;
    }

    double duration() const { return secondsOf(packetCount_); }

    double currentTime() const {
        if (!playing_)
            return secondsOf(positionPacket_);
        return secondsOf(std::min(runStartPacket_ + playedPackets_, packetCount_));
    }

    // The output queue is made on first use: asking a file's duration needs no device.
    bool makeQueue() {
        if (queue_ != nullptr)
            return true;
        OSStatus status = AudioQueueNewOutput(&format_, onOutputBuffer, this, RunLoop::main(),
                                              nullptr, 0, &queue_);
        if (status != 0) {
            queue_ = nullptr;
            return false;
        }
        AudioQueueAddPropertyListener(queue_, kAudioQueueProperty_IsRunning, onRunningChanged,
                                      this);
        for (auto& buffer : buffers_) {
            status = AudioQueueAllocateBufferWithPacketDescriptions(
                queue_, packetsPerBuffer_ * maxPacketSize_,
                format_.mBytesPerPacket == 0 ? packetsPerBuffer_ : 0, &buffer);
            if (status != 0) {
                AudioQueueDispose(queue_, true);
                queue_ = nullptr;
                return false;
            }
        }
        return true;
    }

    bool prepare() {
        if (prepared_)
            return true;
        if (!makeQueue())
            return false;
        nextPacket_ = positionPacket_;
        runStartPacket_ = positionPacket_;
        playedPackets_ = 0;
        draining_ = false;
        queuedAny_ = false;
        for (auto& buffer : buffers_)
            queuedAny_ = fill(buffer) || queuedAny_;
        prepared_ = true;
        return true;
    }

    bool play() {
        if (playing_)
            return true;
        ++endTicket_;
        if (!prepare())
            return false;
        if (!queuedAny_) {
            // At (or past) the end: an empty queue would never report its end.
            endAtOnce();
            return true;
        }
        ++run_;
        if (AudioQueueStart(queue_, nullptr) != 0)
            return false;
        playing_ = true;
        return true;
    }

    void stop() {
        ++endTicket_; // an end not yet told is no longer true
        if (playing_)
            positionPacket_ = std::min(runStartPacket_ + playedPackets_, packetCount_);
        playing_ = false;
        prepared_ = false;
        draining_ = false;
        if (queue_ != nullptr)
            AudioQueueStop(queue_, true);
    }

    void setCurrentTime(double seconds) {
        const double perSecond =
            format_.mFramesPerPacket > 0 ? format_.mSampleRate / format_.mFramesPerPacket : 0;
        const auto packet = static_cast<SInt64>(std::llround(std::max(0.0, seconds) * perSecond));
        const bool wasPlaying = playing_;
        if (wasPlaying)
            stop();
        else if (prepared_)
            stop(); // primed from the old position
        positionPacket_ = std::clamp<SInt64>(packet, 0, packetCount_);
        if (wasPlaying)
            play();
    }

    std::string path_;
    AudioPlayer* owner_ = nullptr;
    AudioPlayerDelegate* delegate_ = nullptr;
    bool playing_ = false;

  private:
    double secondsOf(SInt64 packets) const {
        if (format_.mSampleRate <= 0)
            return 0;
        return static_cast<double>(packets) * format_.mFramesPerPacket / format_.mSampleRate;
    }

    // Reads the next packets into `buffer` and queues it; false at the end of the file.
    bool fill(AudioQueueBufferRef buffer) {
        UInt32 bytes = 0;
        UInt32 packets = packetsPerBuffer_;
        if (nextPacket_ < packetCount_)
            AudioFileReadPackets(file_, false, &bytes, buffer->mPacketDescriptions, nextPacket_,
                                 &packets, buffer->mAudioData);
        else
            packets = 0;
        if (packets == 0)
            return false;
        buffer->mAudioDataByteSize = bytes;
        buffer->mPacketDescriptionCount = buffer->mPacketDescriptions != nullptr ? packets : 0;
        buffer->mUserData = reinterpret_cast<void*>(static_cast<std::uintptr_t>(packets));
        AudioQueueEnqueueBuffer(queue_, buffer, 0, nullptr);
        nextPacket_ += packets;
        return true;
    }

    static void onOutputBuffer(void* userData, AudioQueueRef, AudioQueueBufferRef buffer) {
        auto* self = static_cast<Impl*>(userData);
        if (!self->playing_)
            return;
        // The buffer has been played.
        self->playedPackets_ +=
            static_cast<SInt64>(reinterpret_cast<std::uintptr_t>(buffer->mUserData));
        if (!self->draining_ && !self->fill(buffer)) {
            // Nothing left: play out what is queued; the queue then reports it stopped running.
            self->draining_ = true;
            self->drainRun_ = self->run_;
            AudioQueueStop(self->queue_, false);
        }
    }

    // Ends the run as a natural end does; the delegate hears of it from the main loop, never
    // from inside play().
    void endAtOnce() {
        playing_ = false;
        prepared_ = false;
        draining_ = false;
        positionPacket_ = 0;
        const unsigned ticket = ++endTicket_;
        RunLoop::main()->post([this, alive = std::weak_ptr<int>(alive_), ticket] {
            if (alive.expired() || endTicket_ != ticket)
                return;
            if (delegate_ != nullptr)
                delegate_->audioPlayerDidFinishPlaying(owner_, true);
        });
    }

    static void onRunningChanged(void* userData, AudioQueueRef queue, AudioQueuePropertyID id) {
        auto* self = static_cast<Impl*>(userData);
        UInt32 running = 1;
        UInt32 size = sizeof(running);
        AudioQueueGetProperty(queue, id, &running, &size);
        if (running != 0 || !self->playing_ || !self->draining_ || self->drainRun_ != self->run_)
            return;
        // The natural end: back to the start, and the delegate hears of it.
        self->playing_ = false;
        self->prepared_ = false;
        self->draining_ = false;
        self->positionPacket_ = 0;
        if (self->delegate_ != nullptr)
            self->delegate_->audioPlayerDidFinishPlaying(self->owner_, true);
    }

    AudioFileID file_ = nullptr;
    AudioQueueRef queue_ = nullptr;
    AudioQueueBufferRef buffers_[kBuffers] = {};
    AudioStreamBasicDescription format_{};
    SInt64 packetCount_ = 0;
    UInt32 maxPacketSize_ = 1;
    UInt32 packetsPerBuffer_ = 1;
    SInt64 positionPacket_ = 0; // where playback starts next (or stood when stopped)
    SInt64 runStartPacket_ = 0;
    SInt64 playedPackets_ = 0;
    SInt64 nextPacket_ = 0;
    bool prepared_ = false;
    bool queuedAny_ = false; // the last preparation queued something to play
    bool draining_ = false;
    unsigned endTicket_ = 0; // an end told later only while this stays as it was
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    unsigned run_ = 0;
    unsigned drainRun_ = 0;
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
    return impl_->playing_;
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
