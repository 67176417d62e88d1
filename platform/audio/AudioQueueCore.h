#pragma once

#include "platform/audio/AudioQueue.h"
#include "platform/audio/BufferRing.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel {

class AudioStream;
class RunLoop;

// The queue behind an AudioQueueRef.
//
// Three parties touch it: the owner's thread (the API calls), the backend's device thread
// (captureFrames / playFrames) and the queue's callback thread. Buffers move between them
// through two lock-free rings: `enqueued` (owner -> device) and `completed` (device -> callback
// thread). The device thread never blocks, allocates or runs user code. The callback thread
// runs input callbacks itself and posts output callbacks and listener calls to the run loop
// (output callbacks too run there when the queue was made to call back on its own thread).
class AudioQueueCore {
  public:
    static constexpr UInt32 kMaxBuffers = 64;
    static constexpr UInt32 kMaxMeterChannels = 16;
    static constexpr UInt32 kMaxMeterSlices = 16;
    static constexpr Float32 kSilenceDB = -120.0f;

    static OSStatus create(bool input, const AudioStreamBasicDescription& format,
                           AudioQueueInputCallback inputCallback,
                           AudioQueueOutputCallback outputCallback, void* userData, RunLoop* loop,
                           AudioQueueRef* out, bool outputOnQueueThread = false);
    // Null for a handle that is not a live queue.
    static AudioQueueCore* from(AudioQueueRef ref);
    // The handle callers hold: a number never given to another queue, so a handle kept after
    // its queue was disposed never reaches a later queue that took the same memory.
    AudioQueueRef ref() const { return reinterpret_cast<AudioQueueRef>(handle_); }
    ~AudioQueueCore(); // through dispose()

    OSStatus allocateBuffer(UInt32 bytes, UInt32 packetDescriptions, AudioQueueBufferRef* out);
    OSStatus freeBuffer(AudioQueueBufferRef buffer);
    OSStatus enqueue(AudioQueueBufferRef buffer, UInt32 numDescs,
                     const AudioStreamPacketDescription* descs);
    OSStatus start();
    OSStatus pause();
    OSStatus stop(bool immediate);
    // Ends the queue and deletes this object.
    OSStatus dispose();

    OSStatus getProperty(AudioQueuePropertyID id, void* out, UInt32* ioSize);
    OSStatus setProperty(AudioQueuePropertyID id, const void* data, UInt32 size);
    OSStatus getPropertySize(AudioQueuePropertyID id, UInt32* size);
    OSStatus addListener(AudioQueuePropertyID id, AudioQueuePropertyListenerProc proc,
                         void* userData);
    OSStatus removeListener(AudioQueuePropertyID id, AudioQueuePropertyListenerProc proc,
                            void* userData);
    OSStatus setParameter(AudioQueueParameterID id, AudioQueueParameterValue value);
    OSStatus getParameter(AudioQueueParameterID id, AudioQueueParameterValue* value);

    // Device side.
    const AudioStreamBasicDescription& format() const { return format_; }
    bool isInput() const { return input_; }
    // Input: copies `frames` frames (queue format) into enqueued buffers; frames with no
    // buffer to go to are counted as overrun.
    void captureFrames(const void* data, UInt32 frames);
    // Input: copies as many of `frames` frames as enqueued buffers have room for and returns
    // how many; the caller keeps the rest for later.
    UInt32 acceptFrames(const void* data, UInt32 frames);
    // Input: a buffer is there to take frames (one being filled, or one enqueued).
    bool hasCaptureBuffer();
    // Input: hands back the next buffer holding nothing (a device that restarted mid-buffer
    // does this); false when there is no empty buffer to hand back.
    bool handBackEmpty();
    // Input: the device has gone (unplugged, its sound server ended). Hands over what the
    // buffer being filled holds; the queue then stops by itself and announces it to listeners.
    void deviceFailed();
    // Output: fills `frames` frames at `out`, silence where nothing is queued. Returns the
    // bytes that came from buffers (the rest is silence).
    std::size_t playFrames(void* out, UInt32 frames);
    // Waits until the callback thread has dealt with everything handed to it.
    void waitIdle();

    std::uint64_t overrunFrames() const { return overrun_.load(); }
    std::uint64_t underrunFrames() const { return underrun_.load(); }
    std::uint64_t framesCaptured() const { return captured_.load(); }

  private:
    std::uintptr_t handle_ = 0;
    struct Slot;

    // Copies frames into enqueued buffers while there is room; returns how many went in.
    UInt32 copyIn(const void* data, UInt32 frames);
    struct Listener {
        AudioQueuePropertyID id;
        AudioQueuePropertyListenerProc proc;
        void* userData;
    };
    struct Token {
        std::atomic<bool> alive{true};
    };
    enum class State { Stopped, Running, Paused, Draining };

    AudioQueueCore() = default;
    Slot* slotFor(AudioQueueBufferRef buffer) const;
    void complete(Slot* slot);
    bool takeCaptureBuffer();
    void callbackLoop();
    void deliver(Slot* slot);
    void finishDrain();
    void finishFailure();
    void announceRunning(UInt32 value);
    void updateMeter(const void* data, UInt32 frames);
    void resetMeter();
    bool onCallbackThread() const;
    void ensureCallbackThread();

    bool input_ = false;
    AudioStreamBasicDescription format_{};
    AudioQueueInputCallback inputCallback_ = nullptr;
    AudioQueueOutputCallback outputCallback_ = nullptr;
    void* userData_ = nullptr;
    RunLoop* loop_ = nullptr;
    bool outputOnQueueThread_ = false;
    std::unique_ptr<AudioStream> stream_;
    std::shared_ptr<Token> token_;

    std::mutex control_; // API calls that change the run state; never taken by the device
    State state_ = State::Stopped;
    bool stopRequestedEarly_ = false;
    std::vector<std::unique_ptr<Slot>> owned_;
    std::atomic<Slot*> slots_[kMaxBuffers] = {};
    BufferRing<Slot, kMaxBuffers> enqueued_;
    BufferRing<Slot, kMaxBuffers> completed_;

    // Device thread only (and the owner once the stream is stopped).
    Slot* current_ = nullptr;
    std::uint64_t sampleTime_ = 0;
    std::atomic<bool> stopPending_{false};

    std::thread callbackThread_;
    std::atomic<std::thread::id> callbackThreadId_{};
    std::atomic<std::uint32_t> doorbell_{0};
    std::atomic<std::uint64_t> handed_{0};
    std::atomic<std::uint64_t> processed_{0};
    std::atomic<bool> drainRequested_{false};
    std::atomic<bool> failRequested_{false};
    std::atomic<bool> quit_{false};
    std::atomic<std::uint64_t> generation_{0};

    std::atomic<UInt32> reportedRunning_{0};
    std::vector<Listener> listeners_;
    std::vector<std::uint8_t> cookie_;
    std::vector<std::uint8_t> channelLayout_;
    std::atomic<float> volume_{1.0f};

    // The levels of the last frames the device moved, in slices of a thirtieth of a second
    // shown one after the other over the time those frames last: a device that moves a tenth
    // of a second at once (a capture through a sound server) still gives a meter read 30 times
    // a second a new reading on each read, a delivery late. Written by the device thread (and
    // reset by the owner once the device no longer moves frames), read by anyone: `version` is
    // odd while a write is under way, and a reader that saw it change reads again.
    struct MeterSlices {
        std::atomic<std::uint64_t> version{0};
        std::atomic<std::uint64_t> fromNs{0}; // when the first slice is shown
        std::atomic<std::uint64_t> sliceNs{1};
        std::atomic<UInt32> count{1};
        std::atomic<float> averageDB[kMaxMeterSlices][kMaxMeterChannels];
        std::atomic<float> peakDB[kMaxMeterSlices][kMaxMeterChannels];
    };
    void readMeter(UInt32 channels, float* averageDB, float* peakDB) const;

    std::atomic<bool> metering_{false};
    MeterSlices meter_;

    std::atomic<std::uint64_t> overrun_{0};
    std::atomic<std::uint64_t> underrun_{0};
    std::atomic<std::uint64_t> captured_{0};
};

} // namespace tavrel
