/*
 * Implements the queues behind the AudioQueue functions. Creation checks the device and format,
 * opens a device stream for linear PCM only, and registers the queue under a numeric handle.
 * Allocated buffers sit in fixed slots. Enqueued slots go into a ring, which the device side
 * (copyIn for input, playFrames for output) pops and fills or plays. Finished slots then go into a
 * completed ring, and a doorbell counter is bumped. A callback thread wakes on the doorbell and
 * delivers each slot to the owner, either directly or posted to the run loop; it also finishes
 * drains and device failures. The handed_ and processed_ counters let stop and pause wait under
 * control_ rules until everything handed over has been delivered.
 */
#include "AudioQueueCore.h"

#include "platform/audio/PropertyData.h"

#include "platform/audio/AudioDevice.h"
#include "platform/audio/LinearPCM.h"
#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace tavrel {

// One buffer and the storage it points at. queued is true from enqueue until the buffer is
// delivered or a stop returns it to the owner.
struct AudioQueueCore::Slot {
    // The AudioQueueBufferRef given to the owner is this member's address, and slotFor matches
    // buffers by that address.
    AudioQueueBuffer buffer{}; // first member: the handle the owner sees
    std::unique_ptr<std::uint8_t[]> data;
    std::unique_ptr<AudioStreamPacketDescription[]> descriptions;
    // Set by a compare-exchange in enqueue, so one buffer can never sit in a ring twice.
    std::atomic<bool> queued{false};
    // Device side.
    std::size_t position = 0; // bytes filled (input) or played (output)
    // Input only: the whole packets in the filled bytes, passed to the input callback as its
    // packet count.
    UInt32 packets = 0;
    // Sample and host time at which capture into this buffer began.
    AudioTimeStamp stamp{};
};

namespace {

// Guards both registry() and gLastHandle. As a function-local static, it exists before any queue
// is created.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
// Live queues by handle. Handles count up and are never used twice.
std::unordered_map<std::uintptr_t, AudioQueueCore*>& registry() {
    static std::unordered_map<std::uintptr_t, AudioQueueCore*> r;
    return r;
}
std::uintptr_t gLastHandle = 0; // under registryMutex()

// Turns a power (a mean square, or a squared peak) into dB as 10·log10. A mean square of 0.5, as
// from a full-scale sine, gives about -3.01. Zero, negative and NaN fail the > 0 test and read as
// kSilenceDB. Anything quieter is clamped to that floor.
Float32 toDB(double power) {
    if (!(power > 0))
        return AudioQueueCore::kSilenceDB;
    double db = 10.0 * std::log10(power);
    return db < AudioQueueCore::kSilenceDB ? AudioQueueCore::kSilenceDB : static_cast<Float32>(db);
}

// Uses a monotonic clock, so buffer timestamps and meter slice timing never go backwards.
std::uint64_t hostNanos() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Fixed-size property values go through the shared copier, which is given this API's size error
// code.
template <typename T> OSStatus give(const T& value, void* out, UInt32* ioSize) {
    return copyPropertyValue(value, out, ioSize, kAudioQueueErr_InvalidPropertySize);
}

// Copies a variable-length property. A null out is allowed only when there is nothing to copy. On
// success *ioSize becomes the real length: a 10-byte cookie read with *ioSize 16 copies 10 bytes
// and sets 10, while *ioSize 8 fails with the size error.
OSStatus giveBytes(const std::vector<std::uint8_t>& bytes, void* out, UInt32* ioSize) {
    if (!ioSize || (!out && !bytes.empty()))
        return kAudio_ParamError;
    if (*ioSize < bytes.size())
        return kAudioQueueErr_InvalidPropertySize;
    if (!bytes.empty())
        std::memcpy(out, bytes.data(), bytes.size());
    *ioSize = static_cast<UInt32>(bytes.size());
    return 0;
}

} // namespace

// Checks run in order: arguments, then device, then format, then the rules for the queue kind. Any
// failure after q exists frees it through the unique_ptr.
OSStatus AudioQueueCore::create(bool input, const AudioStreamBasicDescription& format,
                                AudioQueueInputCallback inputCallback,
                                AudioQueueOutputCallback outputCallback, void* userData,
                                RunLoop* loop, AudioQueueRef* out, bool outputOnQueueThread) {
    // Only the callback matching the queue kind is required; the other one may be null.
    if (!out || (input ? !inputCallback : !outputCallback))
        return kAudio_ParamError;
    AudioDevice* device = AudioDevice::current();
    if (!device || (input && !device->inputAvailable()))
        return kAudioQueueErr_InvalidDevice;
    if (!LinearPCM::isWellFormed(format))
        return kAudioQueueErr_InvalidFormat;
    if (input) {
        if (loop)
            return kAudioQueueErr_InvalidRunLoop; // input callbacks come on the queue's thread
        if (!LinearPCM::isNativeInt16(format) && !LinearPCM::isNativeFloat32(format))
            return kAudioQueueErr_InvalidFormat;
    } else {
        // An output queue with no run loop uses the main loop. If there is none, creation fails.
        if (!loop)
            loop = RunLoop::main();
        if (!loop)
            return kAudioQueueErr_InvalidRunLoop;
    }
    std::unique_ptr<AudioQueueCore> q(new AudioQueueCore());
    q->input_ = input;
    q->format_ = format;
    q->inputCallback_ = inputCallback;
    q->outputCallback_ = outputCallback;
    q->userData_ = userData;
    q->loop_ = loop;
    // The flag is ignored for input queues, which always call back on their own thread.
    q->outputOnQueueThread_ = !input && outputOnQueueThread;
    // Run-loop closures hold a copy of this shared token. dispose clears alive, so closures that
    // run after the queue is deleted do nothing.
    q->token_ = std::make_shared<Token>();
    // The meter starts as one silent slice, so a read before any audio returns silence.
    q->resetMeter();
    // Only linear PCM reaches the device; other formats are described but never played.
    if (format.mFormatID == kAudioFormatLinearPCM) {
        if (!LinearPCM::isSupported(format))
            return kAudioQueueErr_InvalidFormat;
        OSStatus status = 0;
        // A null stream with status left at 0 is reported as InvalidDevice.
        q->stream_ = device->openStream(*q, &status);
        if (!q->stream_)
            return status != 0 ? status : kAudioQueueErr_InvalidDevice;
    }
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        // Aligned like a pointer, and never null.
        gLastHandle += 16;
        // A handle is issued only once the queue is fully built. Handles go 16, 32, 48…, so none
        // is zero.
        q->handle_ = gLastHandle;
        registry().emplace(q->handle_, q.get());
    }
    *out = q.release()->ref();
    return 0;
}

// Maps a public ref back to its live queue. An unknown or disposed handle gives nullptr. The lock
// covers only the lookup.
AudioQueueCore* AudioQueueCore::from(AudioQueueRef ref) {
    std::lock_guard<std::mutex> lock(registryMutex());
    const auto found = registry().find(reinterpret_cast<std::uintptr_t>(ref));
    return found != registry().end() ? found->second : nullptr;
}

AudioQueueCore::~AudioQueueCore() = default;

// Scans the slots without a lock, so enqueue can call this from the callback thread. The acquire
// load pairs with the release store in allocateBuffer. A buffer from another queue gives nullptr.
AudioQueueCore::Slot* AudioQueueCore::slotFor(AudioQueueBufferRef buffer) const {
    if (!buffer)
        return nullptr;
    for (const auto& s : slots_) {
        Slot* slot = s.load(std::memory_order_acquire);
        if (slot && &slot->buffer == buffer)
            return slot;
    }
    return nullptr;
}

// Takes the lowest free slot index. Once all kMaxBuffers slots are taken it returns
// TooManyBuffers. On any early return the unique_ptr frees the partly built slot.
OSStatus AudioQueueCore::allocateBuffer(UInt32 bytes, UInt32 packetDescriptions,
                                        AudioQueueBufferRef* out) {
    if (!out)
        return kAudio_ParamError;
    if (bytes == 0)
        return kAudioQueueErr_InvalidBuffer;
    std::lock_guard<std::mutex> lock(control_);
    UInt32 index = 0;
    while (index < kMaxBuffers && slots_[index].load() != nullptr)
        ++index;
    if (index == kMaxBuffers)
        return kAudioQueueErr_TooManyBuffers;
    auto slot = std::make_unique<Slot>();
    // The () zero-fills the storage, and nothrow turns an allocation failure into a status instead
    // of an exception.
    slot->data.reset(new (std::nothrow) std::uint8_t[bytes]());
    if (!slot->data)
        return kAudio_MemFullError;
    if (packetDescriptions > 0) {
        slot->descriptions.reset(new (std::nothrow)
                                     AudioStreamPacketDescription[packetDescriptions]());
        if (!slot->descriptions)
            return kAudio_MemFullError;
    }
    slot->buffer.mAudioDataBytesCapacity = bytes;
    slot->buffer.mAudioData = slot->data.get();
    slot->buffer.mPacketDescriptionCapacity = packetDescriptions;
    slot->buffer.mPacketDescriptions = slot->descriptions.get();
    *out = &slot->buffer;
    // The slot is published last, with release, so a lock-free slotFor never sees a slot whose
    // buffer fields are not yet set.
    slots_[index].store(slot.get(), std::memory_order_release);
    // owned_ owns the slot; slots_ only points at it.
    owned_.push_back(std::move(slot));
    return 0;
}

// A queued buffer cannot be freed. Otherwise its slot index is cleared before the storage is
// destroyed, so a concurrent slotFor sees either the whole slot or nothing.
OSStatus AudioQueueCore::freeBuffer(AudioQueueBufferRef buffer) {
    std::lock_guard<std::mutex> lock(control_);
    Slot* slot = slotFor(buffer);
    if (!slot)
        return kAudioQueueErr_InvalidBuffer;
    if (slot->queued.load())
        return kAudioQueueErr_BufferInQueue;
    // Only the entry holding this slot is cleared; the compare-exchange leaves every other entry
    // as it was.
    for (auto& s : slots_) {
        Slot* expected = slot;
        s.compare_exchange_strong(expected, nullptr);
    }
    owned_.erase(std::remove_if(owned_.begin(), owned_.end(),
                                [slot](const std::unique_ptr<Slot>& p) { return p.get() == slot; }),
                 owned_.end());
    return 0;
}

// May run on the input callback thread: no allocation, no lock.
OSStatus AudioQueueCore::enqueue(AudioQueueBufferRef buffer, UInt32 numDescs,
                                 const AudioStreamPacketDescription* descs) {
    // No lock and no allocation here. For input, the size is reset to 0 for the device to fill.
    // For output, the owner's byte count must be nonzero and within capacity.
    Slot* slot = slotFor(buffer);
    if (!slot)
        return kAudioQueueErr_InvalidBuffer;
    if (input_) {
        // An input buffer needs room for at least one frame, because copyIn rounds capacity down
        // to whole frames.
        if (buffer->mAudioDataBytesCapacity < format_.mBytesPerFrame)
            return kAudioQueueErr_InvalidBuffer;
        buffer->mAudioDataByteSize = 0;
    } else {
        if (buffer->mAudioDataByteSize == 0)
            return kAudioQueueErr_BufferEmpty;
        if (buffer->mAudioDataByteSize > buffer->mAudioDataBytesCapacity)
            return kAudioQueueErr_InvalidBuffer;
        // A nonzero count with a null array is rejected.
        if (numDescs > 0 && !descs)
            return kAudio_ParamError;
    }
    // Marking the buffer queued before pushing keeps the ring's rule that each slot is in at most
    // one ring.
    bool expected = false;
    if (!slot->queued.compare_exchange_strong(expected, true))
        return kAudioQueueErr_BufferInQueue;
    // The device side reads or writes from byte 0.
    slot->position = 0;
    enqueued_.push(slot); // never full: a slot is in at most one ring
    return 0;
}

// Compares with the id that callbackLoop stores when it starts. Before the thread has run, it is
// false.
bool AudioQueueCore::onCallbackThread() const {
    return callbackThreadId_.load() == std::this_thread::get_id();
}

// Started once, on the first start; only dispose ends it. Called with control_ held.
void AudioQueueCore::ensureCallbackThread() {
    if (callbackThread_.joinable())
        return;
    callbackThread_ = std::thread([this] { callbackLoop(); });
}

// Only a linear PCM queue with a stream can start. Starting a running or draining queue returns 0
// and changes nothing. Resuming from Paused does not announce, because listeners still hold 1;
// only leaving Stopped announces 1.
OSStatus AudioQueueCore::start() {
    std::lock_guard<std::mutex> lock(control_);
    if (format_.mFormatID != kAudioFormatLinearPCM || !stream_)
        return kAudioQueueErr_CodecNotFound;
    if (state_ == State::Running || state_ == State::Draining)
        return 0;
    ensureCallbackThread();
    // A stop asked for before the start (the last packets were queued while priming): play
    // what is queued, then stop.
    bool drain = stopRequestedEarly_;
    stopRequestedEarly_ = false;
    // stopPending_ is set before the stream runs, so the first playFrames already knows to end
    // once the ring empties.
    stopPending_.store(drain);
    OSStatus status = stream_->start();
    if (status != 0)
        return status;
    bool wasStopped = state_ == State::Stopped;
    state_ = drain ? State::Draining : State::Running;
    if (wasStopped)
        announceRunning(1);
    return 0;
}

// Halts the stream but keeps both rings, so the next start carries on where the pause left off.
OSStatus AudioQueueCore::pause() {
    std::unique_lock<std::mutex> lock(control_);
    if (state_ == State::Running || state_ == State::Draining) {
        stream_->pause();
        // A drain that was under way carries on after the pause.
        stopRequestedEarly_ = state_ == State::Draining;
        state_ = State::Paused;
        // The meter reads silence while paused.
        resetMeter();
        // What an input buffer holds so far is handed over now, not after the pause: a take
        // left paused (and then killed) keeps every frame recorded before it.
        if (input_ && current_ && current_->position > 0) {
            complete(current_);
            current_ = nullptr;
            // The lock is dropped before waiting because the callback thread may take control_ in
            // finishDrain or finishFailure. On that thread the wait is skipped, since it would
            // wait for itself.
            lock.unlock();
            if (!onCallbackThread())
                waitIdle();
        }
    }
    return 0;
}

OSStatus AudioQueueCore::stop(bool immediate) {
    std::unique_lock<std::mutex> lock(control_);
    // For example, stop(false) on a paused output queue records an early stop. The next start then
    // plays what is queued and stops on its own.
    if (state_ == State::Stopped || (state_ == State::Paused && !input_ && !immediate)) {
        // Not playing: the stop comes once what is queued has played after the next start.
        stopRequestedEarly_ = !input_ && !immediate;
        // An input queue its device stopped: what it handed over is delivered before we return.
        if (input_ && !onCallbackThread()) {
            lock.unlock();
            waitIdle();
        }
        return 0;
    }
    // A non-immediate output stop only marks the drain. playFrames notices the empty ring, and
    // finishDrain on the callback thread does the actual stop.
    if (!input_ && !immediate && (state_ == State::Running || state_ == State::Draining)) {
        // Play what is queued, then stop (finishDrain).
        state_ = State::Draining;
        stopPending_.store(true);
        return 0;
    }
    // From here on the stop is immediate, or the queue is an input queue.
    stream_->stop();
    stopPending_.store(false);
    state_ = State::Stopped;
    if (input_) {
        // Hand over what the current buffer holds; every callback has run before we return,
        // so no callback comes after this.
        if (current_ && current_->position > 0)
            complete(current_);
        else if (current_)
            enqueued_.push(current_); // unused: it waits for a later start
        current_ = nullptr;
    }
    // The callback thread may need the lock (to finish a drain): wait without it.
    lock.unlock();
    // After this wait, every completion handed over before the stop has been processed by the
    // callback thread.
    if (!onCallbackThread())
        waitIdle();
    lock.lock();
    if (!input_) {
        // Completions not yet delivered belong to the run that just ended: they are dropped
        // and every buffer is the owner's again.
        generation_.fetch_add(1);
        current_ = nullptr;
        // Empties the ring and clears queued on every owned buffer, so each one can be enqueued or
        // freed again.
        while (Slot* s = enqueued_.pop())
            s->queued.store(false);
        for (auto& p : owned_)
            p->queued.store(false);
        // A callback on the queue's thread may have asked for a drain while this stop waited
        // for it: the run is over, so the next start must not end at once.
        stopRequestedEarly_ = false;
    }
    resetMeter();
    // Posted to the run loop. reportedRunning_ reads 0 only once listeners are told.
    announceRunning(0);
    return 0;
}

// Refuses to run on the callback thread, because it must join that thread. The queue leaves the
// registry first, so from() stops finding it. Then the stream is released, the token is marked
// dead, and the thread is told to quit and joined before the object is deleted.
OSStatus AudioQueueCore::dispose() {
    if (onCallbackThread())
        return kAudioQueueErr_InvalidRunState; // cannot end the thread we are on
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        registry().erase(handle_);
    }
    {
        std::lock_guard<std::mutex> lock(control_);
        if (stream_ && state_ != State::Stopped)
            stream_->pause();
        stream_.reset();
        state_ = State::Stopped;
        // Closures already posted to the run loop now return without touching this queue.
        token_->alive = false;
        quit_.store(true);
        // The doorbell bump ends the callback thread's wait, so it sees quit_.
        doorbell_.fetch_add(1);
        doorbell_.notify_all();
    }
    if (callbackThread_.joinable())
        callbackThread_.join();
    delete this;
    return 0;
}

// Device side: hands a slot to the callback thread. For input, the byte count becomes the buffer
// size and is converted to packets; 4096 bytes with 4-byte packets give 1024. handed_ rises before
// the push, so waitIdle counts the slot. The doorbell changes before the notify, so a wait on the
// old value returns.
void AudioQueueCore::complete(Slot* slot) {
    UInt32 bytes = static_cast<UInt32>(slot->position);
    if (input_) {
        slot->buffer.mAudioDataByteSize = bytes;
        slot->packets = bytes / format_.mBytesPerPacket;
    }
    handed_.fetch_add(1);
    completed_.push(slot);
    doorbell_.fetch_add(1, std::memory_order_release);
    doorbell_.notify_one();
}

// The stamp's sample time counts every frame offered since the queue was created, dropped ones
// included, so stamps stay on the device's timeline.
bool AudioQueueCore::takeCaptureBuffer() {
    current_ = enqueued_.pop();
    if (!current_)
        return false;
    current_->position = 0;
    current_->stamp.mSampleTime = static_cast<Float64>(sampleTime_);
    current_->stamp.mHostTime = hostNanos();
    current_->stamp.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
    return true;
}

// True if a buffer is being filled or one can be taken from the ring now.
bool AudioQueueCore::hasCaptureBuffer() {
    return current_ != nullptr || takeCaptureBuffer();
}

// Every offered frame is metered, even frames that find no buffer. Frames that do not fit count as
// overrun and still advance sampleTime_. For example, 512 offered with room for 300 gives 212
// overrun, and sampleTime_ rises by 512 in all.
void AudioQueueCore::captureFrames(const void* data, UInt32 frames) {
    if (metering_.load(std::memory_order_relaxed))
        updateMeter(data, frames);
    const UInt32 accepted = copyIn(data, frames);
    if (accepted < frames) {
        overrun_.fetch_add(frames - accepted, std::memory_order_relaxed);
        sampleTime_ += frames - accepted;
    }
}

// For a caller that keeps unaccepted frames to offer again. Only accepted frames are metered and
// no overrun is counted, so no frame is metered twice.
UInt32 AudioQueueCore::acceptFrames(const void* data, UInt32 frames) {
    const UInt32 accepted = copyIn(data, frames);
    // Frames kept for later are metered when they go in.
    if (accepted > 0 && metering_.load(std::memory_order_relaxed))
        updateMeter(data, accepted);
    return accepted;
}

// Fills buffers in whole frames, moving to the next buffer as each one fills, and stops when the
// ring has none. Capacity is rounded down to whole frames: 1000 bytes with 6-byte frames holds 996
// bytes, or 166 frames, and the buffer completes at 996.
UInt32 AudioQueueCore::copyIn(const void* data, UInt32 frames) {
    const UInt32 bpf = format_.mBytesPerFrame;
    auto* src = static_cast<const std::uint8_t*>(data);
    UInt32 accepted = 0;
    while (accepted < frames) {
        if (!current_ && !takeCaptureBuffer())
            break;
        std::size_t capacity = current_->buffer.mAudioDataBytesCapacity / bpf * bpf;
        std::size_t room = (capacity - current_->position) / bpf;
        const UInt32 left = frames - accepted;
        UInt32 n = left < room ? left : static_cast<UInt32>(room);
        std::memcpy(current_->data.get() + current_->position, src,
                    static_cast<std::size_t>(n) * bpf);
        current_->position += static_cast<std::size_t>(n) * bpf;
        src += static_cast<std::size_t>(n) * bpf;
        accepted += n;
        // Advanced only by frames copied; captureFrames adds the dropped ones.
        sampleTime_ += n;
        captured_.fetch_add(n, std::memory_order_relaxed);
        if (current_->position == capacity) {
            complete(current_);
            current_ = nullptr;
        }
    }
    return accepted;
}

// Hands a buffer back with zero bytes, so the owner gets it back unused. It refuses when the
// current buffer holds frames, which must go through normal completion. Returns true only when a
// buffer was handed back.
bool AudioQueueCore::handBackEmpty() {
    if (current_ && current_->position > 0)
        return false;
    Slot* slot = current_ ? current_ : enqueued_.pop();
    current_ = nullptr;
    if (!slot)
        return false;
    slot->position = 0;
    complete(slot);
    return true;
}

// Frames already captured are delivered first. The failure is counted in handed_, so waitIdle also
// waits for finishFailure.
void AudioQueueCore::deviceFailed() {
    if (current_ && current_->position > 0) {
        complete(current_);
        current_ = nullptr;
    }
    failRequested_.store(true);
    handed_.fetch_add(1);
    doorbell_.fetch_add(1, std::memory_order_release);
    doorbell_.notify_one();
}

// Fills frames×mBytesPerFrame bytes from queued buffers in order, completing each buffer once it
// is fully played, and returns the bytes taken from buffers. For example, 256 frames of 4 bytes
// need 1024 bytes; with 600 queued, the last 424 bytes are silence and 106 frames count as
// underrun.
std::size_t AudioQueueCore::playFrames(void* out, UInt32 frames) {
    const UInt32 bpf = format_.mBytesPerFrame;
    auto* dst = static_cast<std::uint8_t*>(out);
    std::size_t need = static_cast<std::size_t>(frames) * bpf;
    std::size_t got = 0;
    while (got < need) {
        if (!current_) {
            current_ = enqueued_.pop();
            if (!current_)
                break;
            current_->position = 0;
        }
        // The length comes from mAudioDataByteSize as the owner set it at enqueue.
        std::size_t avail = current_->buffer.mAudioDataByteSize - current_->position;
        std::size_t n = std::min(avail, need - got);
        std::memcpy(dst + got, current_->data.get() + current_->position, n);
        current_->position += n;
        got += n;
        if (current_->position == current_->buffer.mAudioDataByteSize) {
            complete(current_);
            current_ = nullptr;
        }
    }
    float volume = volume_.load(std::memory_order_relaxed);
    // Scales each sample of mBitsPerChannel/8 bytes. At exactly 1.0 the pass is skipped.
    if (volume != 1.0f && got > 0) {
        UInt32 sb = format_.mBitsPerChannel / 8;
        for (std::size_t i = 0; i + sb <= got; i += sb)
            LinearPCM::write(dst + i, format_, LinearPCM::read(dst + i, format_) * volume);
    }
    if (got < need) {
        bool unsigned8 = format_.mBitsPerChannel == 8 &&
                         !(format_.mFormatFlags & kLinearPCMFormatFlagIsSignedInteger) &&
                         !(format_.mFormatFlags & kLinearPCMFormatFlagIsFloat);
        // Unsigned 8-bit silence is the midpoint 0x80; for every other format it is zero bytes.
        std::memset(dst + got, unsigned8 ? 0x80 : 0, need - got);
        // While a drain is ending, the silence after the last buffer is expected and is not
        // counted as underrun.
        if (!stopPending_.load(std::memory_order_relaxed))
            underrun_.fetch_add((need - got) / bpf, std::memory_order_relaxed);
    }
    if (metering_.load(std::memory_order_relaxed))
        updateMeter(out, frames);
    // The drain is finished only when nothing is mid-play and the ring is empty. The flag is
    // cleared first, so the end is signalled once.
    if (!current_ && stopPending_.load() && enqueued_.empty()) {
        // Everything queued has played: the callback thread finishes the stop.
        stopPending_.store(false);
        drainRequested_.store(true);
        handed_.fetch_add(1);
        doorbell_.fetch_add(1, std::memory_order_release);
        doorbell_.notify_one();
    }
    return got;
}

// Returns once processed_ has caught up with handed_, which is re-read on each pass, so work
// handed over during the wait is waited for too.
void AudioQueueCore::waitIdle() {
    for (;;) {
        std::uint64_t done = processed_.load();
        if (done >= handed_.load())
            return;
        processed_.wait(done);
    }
}

// The doorbell value is read before looking for work, so a ring that arrives after the look makes
// the wait return at once. Completions are handled before the drain and failure steps, so buffers
// played before a drain ended reach the owner before the stop is announced.
void AudioQueueCore::callbackLoop() {
    callbackThreadId_.store(std::this_thread::get_id());
    for (;;) {
        std::uint32_t bell = doorbell_.load(std::memory_order_acquire);
        bool worked = false;
        while (Slot* slot = completed_.pop()) {
            worked = true;
            deliver(slot);
            processed_.fetch_add(1);
            processed_.notify_all();
        }
        if (drainRequested_.exchange(false)) {
            worked = true;
            finishDrain();
            processed_.fetch_add(1);
            processed_.notify_all();
        }
        if (failRequested_.exchange(false)) {
            worked = true;
            finishFailure();
            processed_.fetch_add(1);
            processed_.notify_all();
        }
        // quit_ is checked after a full pass of work.
        if (quit_.load())
            return;
        if (!worked)
            doorbell_.wait(bell, std::memory_order_acquire);
    }
}

// Input buffers go straight to the callback on this thread, with their stamp and packet count and
// no descriptions. Output buffers go either to the callback on this thread, when
// outputOnQueueThread_ is set, or to the run loop. queued is cleared just before the callback, so
// the owner can enqueue the buffer again from inside it.
void AudioQueueCore::deliver(Slot* slot) {
    if (input_) {
        slot->queued.store(false);
        inputCallback_(userData_, ref(), &slot->buffer, &slot->stamp, slot->packets, nullptr);
        return;
    }
    std::uint64_t generation = generation_.load();
    if (outputOnQueueThread_) {
        // An immediate stop waits for this thread: a buffer of the run it ended is not played on.
        if (generation != generation_.load())
            return;
        slot->queued.store(false);
        outputCallback_(userData_, ref(), &slot->buffer);
        return;
    }
    auto token = token_;
    // The closure re-checks the token and the generation when the loop runs it. A dispose or
    // immediate stop in between drops the buffer.
    loop_->post([this, token, slot, generation] {
        if (!token->alive || generation != generation_.load())
            return;
        slot->queued.store(false);
        outputCallback_(userData_, ref(), &slot->buffer);
    });
}

// Runs on the callback thread after playFrames saw the ring empty. If a stop or pause has changed
// the state since then, it does nothing.
void AudioQueueCore::finishDrain() {
    std::lock_guard<std::mutex> lock(control_);
    if (state_ != State::Draining || !stream_)
        return;
    stream_->stop();
    current_ = nullptr;
    state_ = State::Stopped;
    resetMeter();
    announceRunning(0);
}

// The device is gone: the queue stops as a stop would, with no buffer left half taken.
void AudioQueueCore::finishFailure() {
    // Any buffer taken but not completed is pushed back into the ring, still marked queued, to be
    // used after the next start.
    std::lock_guard<std::mutex> lock(control_);
    if (state_ == State::Stopped || !stream_)
        return;
    stream_->stop();
    if (current_)
        enqueued_.push(current_);
    current_ = nullptr;
    state_ = State::Stopped;
    resetMeter();
    announceRunning(0);
}

// Listeners see each change once, in order, on the run loop; the property reads the value of
// the change being announced.
void AudioQueueCore::announceRunning(UInt32 value) {
    // The stored value and the listener calls change together on the loop thread. A start quickly
    // followed by a stop posts two closures in order, and a listener reads 1 in the first and 0 in
    // the second. With no loop, the value is stored at once and no listener runs.
    RunLoop* loop = loop_ ? loop_ : RunLoop::main();
    if (!loop) {
        reportedRunning_.store(value);
        return;
    }
    auto token = token_;
    loop->post([this, token, value] {
        if (!token->alive)
            return;
        reportedRunning_.store(value);
        // Iterates over a copy, so a listener may add or remove listeners during the loop. The
        // token is re-checked in case a listener disposed the queue.
        std::vector<Listener> listeners = listeners_;
        for (const Listener& l : listeners) {
            if (!token->alive)
                return;
            if (l.id == kAudioQueueProperty_IsRunning)
                l.proc(l.userData, ref(), kAudioQueueProperty_IsRunning);
        }
    });
}

// Splits the frames into time slices and stores per-channel average and peak power for each slice.
// At 48000 Hz a thirtieth is 1600 frames: 512 frames make one slice, and 4800 frames make three,
// provided kMaxMeterSlices is at least 3. Only the first kMaxMeterChannels channels are metered,
// but samples are indexed with the full channel count.
void AudioQueueCore::updateMeter(const void* data, UInt32 frames) {
    const UInt32 channels = format_.mChannelsPerFrame;
    const UInt32 metered = channels < kMaxMeterChannels ? channels : kMaxMeterChannels;
    if (frames == 0)
        return;
    // Slices of a thirtieth of a second, fewer and longer when the frames are many.
    const auto thirtieth = static_cast<UInt32>(std::max(1.0, format_.mSampleRate / 30));
    const UInt32 sliceFrames =
        std::max(thirtieth, (frames + kMaxMeterSlices - 1) / kMaxMeterSlices);
    const UInt32 slices = (frames + sliceFrames - 1) / sliceFrames;
    const std::uint64_t version = meter_.version.load(std::memory_order_relaxed);
    // An odd version means a write is under way; readMeter retries while it sees one.
    meter_.version.store(version + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    auto* p = static_cast<const std::uint8_t*>(data);
    const bool int16 = LinearPCM::isNativeInt16(format_);
    const UInt32 sb = format_.mBitsPerChannel / 8;
    for (UInt32 i = 0; i < slices; ++i) {
        const UInt32 first = i * sliceFrames;
        const UInt32 last = std::min(frames, first + sliceFrames);
        double sum[kMaxMeterChannels] = {};
        double peak[kMaxMeterChannels] = {};
        for (UInt32 f = first; f < last; ++f)
            for (UInt32 c = 0; c < metered; ++c) {
                const std::size_t at = static_cast<std::size_t>(f) * channels + c;
                // Int16 samples are divided by 32768, so full scale is 1.0 and matches
                // LinearPCM::read for other formats.
                const double v = int16 ? reinterpret_cast<const std::int16_t*>(p)[at] / 32768.0
                                       : LinearPCM::read(p + at * sb, format_);
                sum[c] += v * v;
                peak[c] = std::max(peak[c], std::fabs(v));
            }
        for (UInt32 c = 0; c < metered; ++c) {
            meter_.averageDB[i][c].store(toDB(sum[c] / (last - first)), std::memory_order_relaxed);
            // The peak is squared before toDB, so average and peak are both power in dB.
            meter_.peakDB[i][c].store(toDB(peak[c] * peak[c]), std::memory_order_relaxed);
        }
    }
    // readMeter picks a slice by the time elapsed since this write, so one long block reads as
    // levels changing over its length.
    meter_.fromNs.store(hostNanos(), std::memory_order_relaxed);
    meter_.sliceNs.store(
        static_cast<std::uint64_t>(std::max(1.0, sliceFrames * 1e9 / format_.mSampleRate)),
        std::memory_order_relaxed);
    meter_.count.store(slices, std::memory_order_relaxed);
    // The version is even again, and higher than any reader's earlier snapshot.
    meter_.version.store(version + 2, std::memory_order_release);
}

// Leaves one slice of kSilenceDB on every channel, written under the same odd/even version rule as
// updateMeter.
void AudioQueueCore::resetMeter() {
    const std::uint64_t version = meter_.version.load(std::memory_order_relaxed);
    meter_.version.store(version + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (UInt32 c = 0; c < kMaxMeterChannels; ++c) {
        meter_.averageDB[0][c].store(kSilenceDB, std::memory_order_relaxed);
        meter_.peakDB[0][c].store(kSilenceDB, std::memory_order_relaxed);
    }
    meter_.count.store(1, std::memory_order_relaxed);
    meter_.version.store(version + 2, std::memory_order_release);
}

// The slice due now. A reader that keeps meeting writes takes what it read last.
void AudioQueueCore::readMeter(UInt32 channels, float* averageDB, float* peakDB) const {
    // Up to four tries. A read is kept when the version was even before and unchanged after. For
    // example, with the last write 50 ms ago and 33.3 ms slices, slice 1 is due, limited to
    // count-1.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::uint64_t before = meter_.version.load(std::memory_order_acquire);
        const UInt32 count =
            std::clamp<UInt32>(meter_.count.load(std::memory_order_relaxed), 1, kMaxMeterSlices);
        const std::uint64_t from = meter_.fromNs.load(std::memory_order_relaxed);
        const std::uint64_t slice =
            std::max<std::uint64_t>(1, meter_.sliceNs.load(std::memory_order_relaxed));
        const std::uint64_t now = hostNanos();
        // A clock reading not later than fromNs picks slice 0.
        const std::uint64_t due = now > from ? (now - from) / slice : 0;
        const auto i = static_cast<UInt32>(std::min<std::uint64_t>(due, count - 1));
        for (UInt32 c = 0; c < channels; ++c) {
            averageDB[c] = meter_.averageDB[i][c].load(std::memory_order_relaxed);
            peakDB[c] = meter_.peakDB[i][c].load(std::memory_order_relaxed);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) == 0 && meter_.version.load(std::memory_order_relaxed) == before)
            return;
    }
}

// The meter size is one state per channel, up to kMaxMeterChannels. Cookie and layout report their
// stored length, which is 0 when never set.
OSStatus AudioQueueCore::getPropertySize(AudioQueuePropertyID id, UInt32* size) {
    if (!size)
        return kAudio_ParamError;
    switch (id) {
    case kAudioQueueProperty_IsRunning:
    case kAudioQueueProperty_MaximumOutputPacketSize:
    case kAudioQueueProperty_EnableLevelMetering:
        *size = 4;
        return 0;
    case kAudioQueueProperty_StreamDescription:
        *size = sizeof(AudioStreamBasicDescription);
        return 0;
    case kAudioQueueProperty_MagicCookie:
        *size = static_cast<UInt32>(cookie_.size());
        return 0;
    case kAudioQueueProperty_ChannelLayout:
        *size = static_cast<UInt32>(channelLayout_.size());
        return 0;
    case kAudioQueueProperty_CurrentLevelMeterDB:
    case kAudioQueueProperty_CurrentLevelMeter:
        *size = static_cast<UInt32>(sizeof(AudioQueueLevelMeterState)) *
                std::min(format_.mChannelsPerFrame, kMaxMeterChannels);
        return 0;
    default:
        return kAudioQueueErr_InvalidProperty;
    }
}

// The meter properties need metering switched on, or they return InvalidPropertyValue. The other
// properties read stored values.
OSStatus AudioQueueCore::getProperty(AudioQueuePropertyID id, void* out, UInt32* ioSize) {
    switch (id) {
    case kAudioQueueProperty_IsRunning:
        return give<UInt32>(reportedRunning_.load(), out, ioSize);
    case kAudioQueueProperty_StreamDescription:
        return give(format_, out, ioSize);
    case kAudioQueueProperty_MaximumOutputPacketSize:
        return give<UInt32>(format_.mBytesPerPacket, out, ioSize);
    case kAudioQueueProperty_EnableLevelMetering:
        return give<UInt32>(metering_.load() ? 1 : 0, out, ioSize);
    case kAudioQueueProperty_MagicCookie: {
        std::lock_guard<std::mutex> lock(control_);
        return giveBytes(cookie_, out, ioSize);
    }
    case kAudioQueueProperty_ChannelLayout: {
        std::lock_guard<std::mutex> lock(control_);
        return giveBytes(channelLayout_, out, ioSize);
    }
    case kAudioQueueProperty_CurrentLevelMeterDB:
    case kAudioQueueProperty_CurrentLevelMeter: {
        if (!out || !ioSize)
            return kAudio_ParamError;
        if (!metering_.load())
            return kAudioQueueErr_InvalidPropertyValue;
        // The caller's room sets the channel count. With room for one state on a stereo queue, one
        // channel is returned and *ioSize is set to one state.
        UInt32 wanted = *ioSize / sizeof(AudioQueueLevelMeterState);
        if (wanted == 0)
            return kAudioQueueErr_InvalidPropertySize;
        UInt32 n = std::min({wanted, format_.mChannelsPerFrame, kMaxMeterChannels});
        auto* levels = static_cast<AudioQueueLevelMeterState*>(out);
        bool linear = id == kAudioQueueProperty_CurrentLevelMeter;
        float averages[kMaxMeterChannels];
        float peaks[kMaxMeterChannels];
        readMeter(n, averages, peaks);
        for (UInt32 c = 0; c < n; ++c) {
            float avg = averages[c];
            float peak = peaks[c];
            if (linear) {
                // Converts amplitude as 10^(dB/20): -6.02 dB gives about 0.5, and the silence
                // floor gives 0.
                avg = avg <= kSilenceDB ? 0.0f : std::pow(10.0f, avg / 20.0f);
                peak = peak <= kSilenceDB ? 0.0f : std::pow(10.0f, peak / 20.0f);
            }
            levels[c] = {avg, peak};
        }
        *ioSize = n * static_cast<UInt32>(sizeof(AudioQueueLevelMeterState));
        return 0;
    }
    default:
        return kAudioQueueErr_InvalidProperty;
    }
}

OSStatus AudioQueueCore::setProperty(AudioQueuePropertyID id, const void* data, UInt32 size) {
    if (!data && size > 0)
        return kAudio_ParamError;
    switch (id) {
    case kAudioQueueProperty_EnableLevelMetering: {
        if (size != 4)
            return kAudioQueueErr_InvalidPropertySize;
        UInt32 on;
        std::memcpy(&on, data, 4);
        // Switching off resets the meter, so switching on again does not show old levels.
        if (!on)
            resetMeter();
        metering_.store(on != 0);
        return 0;
    }
    case kAudioQueueProperty_MagicCookie: {
        std::lock_guard<std::mutex> lock(control_);
        auto* p = static_cast<const std::uint8_t*>(data);
        cookie_.assign(p, p + size);
        return 0;
    }
    case kAudioQueueProperty_ChannelLayout: {
        // The layout needs a 12-byte header with a count at offset 8, then 20 bytes per
        // description. A count of 2 needs at least 52 bytes. Longer data is stored whole.
        if (size < 12)
            return kAudioQueueErr_InvalidPropertySize;
        UInt32 n;
        std::memcpy(&n, static_cast<const std::uint8_t*>(data) + 8, 4);
        if (static_cast<std::uint64_t>(n) * 20 + 12 > size)
            return kAudioQueueErr_InvalidPropertySize;
        std::lock_guard<std::mutex> lock(control_);
        auto* p = static_cast<const std::uint8_t*>(data);
        channelLayout_.assign(p, p + size);
        return 0;
    }
    case kAudioQueueProperty_IsRunning:
    case kAudioQueueProperty_StreamDescription:
    case kAudioQueueProperty_MaximumOutputPacketSize:
    case kAudioQueueProperty_CurrentLevelMeterDB:
    case kAudioQueueProperty_CurrentLevelMeter:
        return kAudioQueueErr_InvalidPropertyValue; // read-only
    default:
        return kAudioQueueErr_InvalidProperty;
    }
}

// IsRunning is the only property accepted. Adding the same triple twice stores it twice, so it is
// called twice.
OSStatus AudioQueueCore::addListener(AudioQueuePropertyID id, AudioQueuePropertyListenerProc proc,
                                     void* userData) {
    if (!proc)
        return kAudio_ParamError;
    if (id != kAudioQueueProperty_IsRunning)
        return kAudioQueueErr_InvalidProperty; // the only property that changes by itself
    listeners_.push_back({id, proc, userData});
    return 0;
}

// Removes the first matching triple only; a triple added twice needs two removals. An unmatched
// triple returns ParamError.
OSStatus AudioQueueCore::removeListener(AudioQueuePropertyID id,
                                        AudioQueuePropertyListenerProc proc, void* userData) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
        return l.id == id && l.proc == proc && l.userData == userData;
    });
    if (it == listeners_.end())
        return kAudio_ParamError;
    listeners_.erase(it);
    return 0;
}

// NaN is rejected; any other value is clamped, so 1.5 becomes 1 and -0.2 becomes 0. playFrames
// reads the value on its next block.
OSStatus AudioQueueCore::setParameter(AudioQueueParameterID id, AudioQueueParameterValue value) {
    if (id != kAudioQueueParam_Volume)
        return kAudioQueueErr_InvalidParameter;
    if (std::isnan(value))
        return kAudioQueueErr_InvalidParameter;
    volume_.store(std::clamp(value, 0.0f, 1.0f));
    return 0;
}

OSStatus AudioQueueCore::getParameter(AudioQueueParameterID id, AudioQueueParameterValue* value) {
    if (id != kAudioQueueParam_Volume || !value)
        return kAudioQueueErr_InvalidParameter;
    *value = volume_.load();
    return 0;
}

} // namespace tavrel
