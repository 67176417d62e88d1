// Audio queues on the virtual device: capture, playback, running state and level metering.
#include "TestSupport.h"
#include "VirtualAudioFixture.h"

#include "platform/audio/AudioQueue.h"
#include "platform/audio/LinearPCM.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using tavrel::LinearPCM;
using tavrel::VirtualAudioDevice;

namespace {

// Everything the input callback was handed, in order. Setting requeue to false stops buffers from
// being given back, so a test can starve the queue.
struct Capture {
    std::vector<std::uint8_t> bytes;
    std::vector<Float64> startTimes;
    std::vector<UInt32> packets;
    bool requeue = true;
    std::thread::id thread;
};

// Appends the buffer's valid bytes, its start sample time and its packet count. It records the
// calling thread, then enqueues the same buffer again when requeue is set, so a few buffers keep
// circulating.
void onInput(void* user, AudioQueueRef q, AudioQueueBufferRef b, const AudioTimeStamp* t,
             UInt32 packets, const AudioStreamPacketDescription*) {
    auto* c = static_cast<Capture*>(user);
    auto* p = static_cast<std::uint8_t*>(b->mAudioData);
    c->bytes.insert(c->bytes.end(), p, p + b->mAudioDataByteSize);
    c->startTimes.push_back(t->mSampleTime);
    c->packets.push_back(packets);
    c->thread = std::this_thread::get_id();
    if (c->requeue)
        AudioQueueEnqueueBuffer(q, b, 0, nullptr);
}

// What an output queue handed back, and on which thread; running is filled by the listener.
struct Playback {
    std::vector<AudioQueueBufferRef> returned;
    std::vector<UInt32> running; // the running state each listener call saw
    std::thread::id thread;
};

// Records each returned buffer in order and does not enqueue it again, so each buffer plays only
// once.
void onOutput(void* user, AudioQueueRef, AudioQueueBufferRef b) {
    auto* p = static_cast<Playback*>(user);
    p->returned.push_back(b);
    p->thread = std::this_thread::get_id();
}

// running starts at a value other than 0 or 1, so a read that leaves it unset still shows up in
// the recorded list.
void onRunning(void* user, AudioQueueRef q, AudioQueuePropertyID id) {
    UInt32 running = 99, size = 4;
    ASSERT_EQ(AudioQueueGetProperty(q, id, &running, &size), 0);
    static_cast<Playback*>(user)->running.push_back(running);
}

// Makes an input queue with no run loop and enqueues buffers of frames × bytes per frame. With
// buffers 0 the queue has none. EXPECT is used, not ASSERT, because this function returns a value.
AudioQueueRef newInput(const AudioStreamBasicDescription& f, Capture* c, UInt32 frames,
                       int buffers = 3) {
    AudioQueueRef q = nullptr;
    EXPECT_EQ(AudioQueueNewInput(&f, onInput, c, nullptr, nullptr, 0, &q), 0);
    for (int i = 0; i < buffers; ++i) {
        AudioQueueBufferRef b = nullptr;
        EXPECT_EQ(AudioQueueAllocateBuffer(q, frames * f.mBytesPerFrame, &b), 0);
        EXPECT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), 0);
    }
    return q;
}

} // namespace

class AudioQueueTest : public VirtualAudioFixture {};

TEST_F(AudioQueueTest, InputDeliversTheDevicesFramesInOrderOnItsOwnThread) {
    struct Case {
        UInt32 channels;
        bool isFloat;
    };
    // Mono and stereo 16-bit integer samples, then stereo 32-bit float.
    for (Case c : {Case{1, false}, Case{2, false}, Case{2, true}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch float " << c.isFloat);
        installDevice(48000, c.channels);
        auto f = LinearPCM::describe(48000, c.channels, c.isFloat ? 32 : 16, c.isFloat, false);
        Capture cap;
        AudioQueueRef q = newInput(f, &cap, 1000);
        ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
        device->advanceFrames(2500);
        // 2500 frames into 1000-frame buffers: two full buffers come back, and the last 500 frames
        // sit in the third.
        ASSERT_EQ(cap.packets, (std::vector<UInt32>{1000, 1000}));
        EXPECT_NE(cap.thread, std::this_thread::get_id());
        // Stopping hands over the part-filled buffer before it returns.
        ASSERT_EQ(AudioQueueStop(q, true), 0);
        EXPECT_EQ(cap.packets, (std::vector<UInt32>{1000, 1000, 500}));
        // Each buffer starts where the one before it ended, in sample time.
        EXPECT_EQ(cap.startTimes, (std::vector<Float64>{0, 1000, 2000}));
        ASSERT_EQ(cap.bytes.size(), 2500u * f.mBytesPerFrame);
        // Every sample is checked: integer samples against the generated tone scaled by 1/32768,
        // floats against the float tone.
        for (std::uint64_t n = 0; n < 2500; ++n)
            for (UInt32 ch = 0; ch < c.channels; ++ch) {
                const std::uint8_t* s =
                    cap.bytes.data() + n * f.mBytesPerFrame + ch * (f.mBitsPerChannel / 8);
                double expected = c.isFloat
                                      ? VirtualAudioDevice::toneSampleFloat(config, n, ch)
                                      : VirtualAudioDevice::toneSample(config, n, ch) / 32768.0;
                ASSERT_EQ(LinearPCM::read(s, f), expected) << n << "/" << ch;
            }
        // After the stop, 5000 more frames produce no callback.
        device->advanceFrames(5000);
        EXPECT_EQ(cap.packets.size(), 3u); // nothing after the stop
        EXPECT_EQ(AudioQueueDispose(q, true), 0);
    }
}

TEST_F(AudioQueueTest, InputFromALoopedFileDeliversItsSamplesInTheQueuesLayout) {
    // 16-bit little-endian WAV, as recorders write it; the queue's channels take the file's
    // (the last one repeated), in the queue's own sample layout.
    constexpr std::uint32_t kFileFrames = 700;
    // A deterministic pattern in which each channel is offset by 5, so swapped or repeated
    // channels show up. For n = 1 and ch = 1: 37 − 10000 + 5 = −9958; all values fit in 16 bits.
    auto fileSample = [](std::uint64_t n, UInt32 ch) {
        return static_cast<std::int16_t>(static_cast<int>(n * 37 % 20000) - 10000 +
                                         static_cast<int>(ch) * 5);
    };
    struct Case {
        UInt32 fileChannels, queueChannels;
        bool isFloat;
    };
    const std::string dir = audiotest::makeTempDir();
    // Equal channel counts, stereo file into mono queue, mono file into stereo queue, then float
    // queues.
    for (Case c : {Case{1, 1, false}, Case{2, 2, false}, Case{2, 1, false}, Case{1, 2, false},
                   Case{1, 1, true}, Case{2, 2, true}}) {
        SCOPED_TRACE(testing::Message()
                     << c.fileChannels << " -> " << c.queueChannels << " float " << c.isFloat);
        std::vector<std::uint8_t> wav;
        // Writes v little-endian in the given number of bytes, as WAV requires.
        auto put = [&](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                wav.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
        const std::uint32_t frameBytes = 2 * c.fileChannels;
        tag("RIFF");
        // RIFF size is the 36 header bytes after this field plus the data: for stereo, 36 + 700 ×
        // 4 = 2836.
        put(36 + kFileFrames * frameBytes, 4);
        tag("WAVE");
        tag("fmt ");
        put(16, 4);
        // fmt chunk: PCM format code 1, channels, rate, bytes per second, bytes per frame, 16
        // bits.
        put(1, 2);
        put(c.fileChannels, 2);
        put(48000, 4);
        put(48000 * frameBytes, 4);
        put(frameBytes, 2);
        put(16, 2);
        tag("data");
        put(kFileFrames * frameBytes, 4);
        for (std::uint32_t n = 0; n < kFileFrames; ++n)
            for (UInt32 ch = 0; ch < c.fileChannels; ++ch)
                put(static_cast<std::uint16_t>(fileSample(n, ch)), 2);
        config.inputFile = dir + "/input.wav";
        config.loopInputFile = true;
        audiotest::writeFile(config.inputFile, wav);
        installDevice(48000, c.queueChannels, tavrel::VirtualAudioConfig::Input::File);

        auto f = LinearPCM::describe(48000, c.queueChannels, c.isFloat ? 32 : 16, c.isFloat, false);
        Capture cap;
        AudioQueueRef q = newInput(f, &cap, 500);
        ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
        // 1500 frames = 700 + 700 + 100, so the file loops twice.
        device->advanceFrames(1500); // twice round the file and a bit
        ASSERT_EQ(cap.bytes.size(), 1500u * f.mBytesPerFrame);
        for (std::uint64_t n = 0; n < 1500; ++n)
            for (UInt32 ch = 0; ch < c.queueChannels; ++ch) {
                const std::uint8_t* s =
                    cap.bytes.data() + n * f.mBytesPerFrame + ch * (f.mBitsPerChannel / 8);
                // n % 700 follows the loop. Channel min(ch, fileChannels − 1) repeats a mono
                // file's channel into both queue channels, and reads a stereo file into a mono
                // queue as its first channel.
                const double expected =
                    fileSample(n % kFileFrames, std::min(ch, c.fileChannels - 1)) / 32768.0;
                ASSERT_EQ(LinearPCM::read(s, f), expected) << n << "/" << ch;
            }
        EXPECT_EQ(AudioQueueDispose(q, true), 0);
    }
}

TEST_F(AudioQueueTest, InputWithNoFreeBufferCountsTheLostFrames) {
    Capture cap;
    cap.requeue = false;
    auto f = LinearPCM::describe(44100, 1, 16, false, false);
    // Two buffers of 1000 frames, never given back.
    AudioQueueRef q = newInput(f, &cap, 1000, 2);
    ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
    // 3000 frames: two fill the buffers, and the third thousand has nowhere to go.
    device->advanceFrames(3000);
    EXPECT_EQ(cap.packets.size(), 2u);
    // Frames with no free buffer are counted as overrun, not delivered later.
    EXPECT_EQ(device->inputOverrunFrames(), 1000u);
    AudioQueueDispose(q, true);
}

TEST_F(AudioQueueTest, LevelMeterReportsPerChannelAverageAndPeakInDecibels) {
    installDevice(44100, 2);
    auto f = LinearPCM::describe(44100, 2, 16, false, false);
    Capture cap;
    AudioQueueRef q = newInput(f, &cap, 4410);
    AudioQueueLevelMeterState levels[2] = {};
    UInt32 size = sizeof levels;
    // Reading levels while metering is off is refused.
    EXPECT_EQ(AudioQueueGetProperty(q, kAudioQueueProperty_CurrentLevelMeterDB, levels, &size),
              kAudioQueueErr_InvalidPropertyValue); // metering is off
    UInt32 on = 1;
    ASSERT_EQ(AudioQueueSetProperty(q, kAudioQueueProperty_EnableLevelMetering, &on, 4), 0);
    ASSERT_EQ(AudioQueueGetProperty(q, kAudioQueueProperty_CurrentLevelMeterDB, levels, &size), 0);
    // Once enabled, before any capture, the level reads as −120 dB.
    EXPECT_EQ(levels[0].mAveragePower, -120.0f); // nothing captured yet
    ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
    device->advanceSeconds(0.2);
    ASSERT_EQ(AudioQueueGetProperty(q, kAudioQueueProperty_CurrentLevelMeterDB, levels, &size), 0);
    // 16 bytes: two channels, each a record of two Float32 values (average and peak).
    ASSERT_EQ(size, 16u);
    // A sine of amplitude 1/4: peak 20 log10(0.25) = -12.04 dB, average 3 dB lower.
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_NEAR(levels[ch].mPeakPower, -12.04, 0.02) << ch;
        EXPECT_NEAR(levels[ch].mAveragePower, -15.05, 0.1) << ch;
    }
    // Fewer records than channels: that many come back.
    size = 8;
    ASSERT_EQ(AudioQueueGetProperty(q, kAudioQueueProperty_CurrentLevelMeterDB, levels, &size), 0);
    EXPECT_EQ(size, 8u);
    // Less room than one record is refused.
    size = 4;
    EXPECT_EQ(AudioQueueGetProperty(q, kAudioQueueProperty_CurrentLevelMeterDB, levels, &size),
              kAudioQueueErr_InvalidPropertySize);
    // A paused queue hears nothing.
    ASSERT_EQ(AudioQueuePause(q), 0);
    size = sizeof levels;
    ASSERT_EQ(AudioQueueGetProperty(q, kAudioQueueProperty_CurrentLevelMeterDB, levels, &size), 0);
    // Pausing resets the levels to −120 dB.
    EXPECT_EQ(levels[1].mPeakPower, -120.0f);
    AudioQueueDispose(q, true);

    // A silent mono device: the next reading fills only one record, and both values sit at −120
    // dB.
    installDevice(44100, 1, tavrel::VirtualAudioConfig::Input::Silence);
    auto mono = LinearPCM::describe(44100, 1, 16, false, false);
    q = newInput(mono, &cap, 4410);
    ASSERT_EQ(AudioQueueSetProperty(q, kAudioQueueProperty_EnableLevelMetering, &on, 4), 0);
    ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
    device->advanceSeconds(0.1);
    size = sizeof levels;
    ASSERT_EQ(AudioQueueGetProperty(q, kAudioQueueProperty_CurrentLevelMeterDB, levels, &size), 0);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(levels[0].mAveragePower, -120.0f);
    EXPECT_EQ(levels[0].mPeakPower, -120.0f);
    AudioQueueDispose(q, true);
}

TEST_F(AudioQueueTest, OutputPlaysBuffersInOrderAndCallsBackOnTheMainLoop) {
    auto f = LinearPCM::describe(44100, 2, 16, false, false);
    Playback pb;
    AudioQueueRef q = nullptr;
    ASSERT_EQ(AudioQueueNewOutput(&f, onOutput, &pb, nullptr, nullptr, 0, &q), 0);
    ASSERT_EQ(AudioQueueAddPropertyListener(q, kAudioQueueProperty_IsRunning, onRunning, &pb), 0);
    std::vector<std::uint8_t> expected;
    AudioQueueBufferRef bufs[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(AudioQueueAllocateBuffer(q, 4000, &bufs[i]), 0);
        auto* p = static_cast<std::uint8_t*>(bufs[i]->mAudioData);
        // Buffers of 4000, 3600 and 3200 bytes, each filled with a pattern that differs per
        // buffer.
        UInt32 bytes = 4000 - 400 * i; // the last buffers are partly filled
        for (UInt32 k = 0; k < bytes; ++k)
            p[k] = static_cast<std::uint8_t>(k * 7 + i);
        expected.insert(expected.end(), p, p + bytes);
        bufs[i]->mAudioDataByteSize = bytes;
        ASSERT_EQ(AudioQueueEnqueueBuffer(q, bufs[i], 0, nullptr), 0);
    }
    // A buffer already in the queue can't be enqueued again.
    EXPECT_EQ(AudioQueueEnqueueBuffer(q, bufs[0], 0, nullptr), kAudioQueueErr_BufferInQueue);
    ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
    // A stop that isn't immediate, made right after start, still plays every queued buffer before
    // the queue stops.
    ASSERT_EQ(AudioQueueStop(q, false), 0); // play what is queued, then stop
    // 1500 stereo 16-bit frames are 6000 bytes: the first 4000-byte buffer is done, but 4000 +
    // 3600 is not reached.
    device->advanceFrames(1500);
    EXPECT_TRUE(pb.returned.empty()) << "callbacks run on the loop, not on the device";
    // The first buffer's callback and the start announcement wait until the loop runs.
    loop.runPending();
    ASSERT_EQ(pb.returned.size(), 1u);
    EXPECT_EQ(pb.returned[0], bufs[0]);
    EXPECT_EQ(pb.thread, std::this_thread::get_id());
    EXPECT_EQ(pb.running, (std::vector<UInt32>{1}));
    play(0.1);
    EXPECT_EQ(pb.returned, (std::vector<AudioQueueBufferRef>{bufs[0], bufs[1], bufs[2]}));
    // The queue announces it has stopped only after the last queued buffer has played.
    EXPECT_EQ(pb.running, (std::vector<UInt32>{1, 0}));
    // The device's output is exactly the valid bytes of each buffer, concatenated in order.
    EXPECT_EQ(device->takeOutput(), expected);
    EXPECT_EQ(AudioQueueDispose(q, true), 0);
}

// Made to call back on its own thread, an output queue's buffer callbacks have run when the
// device's period is over, away from the loop; its listeners still wait for the loop.
TEST_F(AudioQueueTest, OutputCanCallBackOnTheQueuesOwnThread) {
    auto f = LinearPCM::describe(44100, 1, 16, false, false);
    Playback pb;
    AudioQueueRef q = nullptr;
    // An unknown flag value is refused.
    EXPECT_EQ(AudioQueueNewOutput(&f, onOutput, &pb, nullptr, nullptr, 2, &q), kAudio_ParamError);
    ASSERT_EQ(AudioQueueNewOutput(&f, onOutput, &pb, nullptr, nullptr,
                                  kAudioQueueFlag_CallbackOnQueueThread, &q),
              0);
    ASSERT_EQ(AudioQueueAddPropertyListener(q, kAudioQueueProperty_IsRunning, onRunning, &pb), 0);
    AudioQueueBufferRef bufs[2];
    for (auto& b : bufs) {
        ASSERT_EQ(AudioQueueAllocateBuffer(q, 2000, &b), 0);
        std::memset(b->mAudioData, 1, 2000);
        b->mAudioDataByteSize = 2000;
        ASSERT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), 0);
    }
    ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
    // 2000 mono 16-bit bytes are 1000 frames, so 1500 frames finish the first buffer.
    device->advanceFrames(1500);
    ASSERT_EQ(pb.returned.size(), 1u) << "called back without the loop";
    EXPECT_EQ(pb.returned[0], bufs[0]);
    EXPECT_NE(pb.thread, std::this_thread::get_id());
    EXPECT_TRUE(pb.running.empty()) << "listeners wait for the loop";
    loop.runPending();
    EXPECT_EQ(pb.running, (std::vector<UInt32>{1}));
    // An immediate stop returns once no callback is running: the buffers are the owner's.
    ASSERT_EQ(AudioQueueStop(q, true), 0);
    // After the immediate stop, a buffer can be enqueued again.
    EXPECT_EQ(AudioQueueEnqueueBuffer(q, bufs[0], 0, nullptr), 0);
    loop.runPending();
    EXPECT_EQ(pb.running, (std::vector<UInt32>{1, 0}));
    EXPECT_EQ(AudioQueueDispose(q, true), 0);
}

TEST_F(AudioQueueTest, ImmediateStopDropsWhatIsQueuedAndAnnouncesEachChangeOnce) {
    auto f = LinearPCM::describe(44100, 1, 16, false, false);
    Playback pb;
    AudioQueueRef q = nullptr;
    // This queue is given the fixture's loop as its run loop.
    ASSERT_EQ(AudioQueueNewOutput(&f, onOutput, &pb, &loop, nullptr, 0, &q), 0);
    ASSERT_EQ(AudioQueueAddPropertyListener(q, kAudioQueueProperty_IsRunning, onRunning, &pb), 0);
    AudioQueueBufferRef bufs[2];
    for (auto& b : bufs) {
        ASSERT_EQ(AudioQueueAllocateBuffer(q, 2000, &b), 0);
        std::memset(b->mAudioData, 1, 2000);
        b->mAudioDataByteSize = 2000;
        ASSERT_EQ(AudioQueueEnqueueBuffer(q, b, 0, nullptr), 0);
    }
    // Start and stop within one turn of the loop: the listener still sees 1, then 0.
    ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
    // 1000 mono frames are exactly the first 2000-byte buffer.
    device->advanceFrames(1000); // the first buffer has played
    ASSERT_EQ(AudioQueueStop(q, true), 0);
    // A second stop succeeds and announces nothing more.
    ASSERT_EQ(AudioQueueStop(q, true), 0); // already stopped: nothing more to announce
    loop.runPending();
    EXPECT_EQ(pb.running, (std::vector<UInt32>{1, 0}));
    EXPECT_TRUE(pb.returned.empty()) << "a stop drops callbacks not yet delivered";
    // Only the first buffer reached the device; the second was dropped unplayed.
    EXPECT_EQ(device->takeOutput().size(), 2000u);
    // Every buffer is the owner's again.
    EXPECT_EQ(AudioQueueEnqueueBuffer(q, bufs[0], 0, nullptr), 0);
    EXPECT_EQ(AudioQueueEnqueueBuffer(q, bufs[1], 0, nullptr), 0);
    ASSERT_EQ(AudioQueueStart(q, nullptr), 0);
    play(0.1);
    EXPECT_EQ(pb.returned.size(), 2u);
    EXPECT_EQ(device->takeOutput().size(), 4000u);
    // The restart is announced as 1 again. Playing both buffers to the end adds no 0, since
    // nothing stopped the queue.
    EXPECT_EQ(pb.running, (std::vector<UInt32>{1, 0, 1}));
    // Disposing with a callback pending drops it.
    ASSERT_EQ(AudioQueueEnqueueBuffer(q, bufs[0], 0, nullptr), 0);
    // The first buffer plays, so its callback is pending when the queue is disposed.
    device->advanceFrames(1000);
    ASSERT_EQ(AudioQueueDispose(q, true), 0);
    loop.runPending();
    EXPECT_EQ(pb.returned.size(), 2u);
    EXPECT_EQ(AudioQueueStart(q, nullptr), kAudio_ParamError); // the handle is gone
}

TEST_F(AudioQueueTest, FormatsAndArgumentsTheQueuesRefuse) {
    auto alac = LinearPCM::describe(44100, 1, 16, false, false);
    alac.mFormatID = kAudioFormatALAC;
    // A compressed format has no fixed bytes per packet or frame and no bits per channel, so these
    // are zero, with 4096 frames in each packet.
    alac.mBytesPerPacket = alac.mBytesPerFrame = alac.mBitsPerChannel = 0;
    alac.mFramesPerPacket = 4096;
    Playback pb;
    AudioQueueRef q = nullptr;
    // A compressed queue is built and described, but cannot play: there is no decoder.
    ASSERT_EQ(AudioQueueNewOutput(&alac, onOutput, &pb, nullptr, nullptr, 0, &q), 0);
    AudioStreamBasicDescription back{};
    UInt32 size = sizeof back;
    ASSERT_EQ(AudioQueueGetProperty(q, kAudioQueueProperty_StreamDescription, &back, &size), 0);
    // The description reads back byte for byte as given.
    EXPECT_EQ(std::memcmp(&back, &alac, sizeof back), 0);
    EXPECT_EQ(AudioQueueStart(q, nullptr), kAudioQueueErr_CodecNotFound);
    AudioQueueDispose(q, true);

    Capture cap;
    auto s24 = LinearPCM::describe(44100, 1, 24, false, false);
    // 24-bit integer input is refused.
    EXPECT_EQ(AudioQueueNewInput(&s24, onInput, &cap, nullptr, nullptr, 0, &q),
              kAudioQueueErr_InvalidFormat);
    auto s16 = LinearPCM::describe(44100, 1, 16, false, false);
    // Input queues refuse a run loop; only a null one is accepted.
    EXPECT_EQ(AudioQueueNewInput(&s16, onInput, &cap, &loop, nullptr, 0, &q),
              kAudioQueueErr_InvalidRunLoop);
    auto zero = s16;
    zero.mChannelsPerFrame = 0;
    // A description with zero channels is refused.
    EXPECT_EQ(AudioQueueNewOutput(&zero, onOutput, &pb, nullptr, nullptr, 0, &q),
              kAudioQueueErr_InvalidFormat);
    // A queue with no buffers, just for the argument checks.
    q = newInput(s16, &cap, 100, 0);
    AudioQueueBufferRef b = nullptr;
    // A buffer of zero bytes can't be allocated.
    EXPECT_EQ(AudioQueueAllocateBuffer(q, 0, &b), kAudioQueueErr_InvalidBuffer);
    // A buffer the queue did not allocate can't be enqueued.
    AudioQueueBuffer stranger{};
    EXPECT_EQ(AudioQueueEnqueueBuffer(q, &stranger, 0, nullptr), kAudioQueueErr_InvalidBuffer);
    EXPECT_EQ(AudioQueueStart(nullptr, nullptr), kAudio_ParamError);
    AudioQueueDispose(q, true);
}

// A handle kept after its queue was disposed never reaches a later queue, even one that took
// the same memory (which a plain build's allocator hands out at once).
TEST_F(AudioQueueTest, ADisposedQueuesHandleNeverReachesALaterQueue) {
    auto s16 = LinearPCM::describe(44100, 1, 16, false, false);
    Playback pb;
    // Twenty rounds, to give the allocator chances to reuse the disposed queue's memory.
    for (int i = 0; i < 20; ++i) {
        AudioQueueRef old = nullptr;
        ASSERT_EQ(AudioQueueNewOutput(&s16, onOutput, &pb, nullptr, nullptr, 0, &old), 0);
        ASSERT_EQ(AudioQueueDispose(old, true), 0);
        AudioQueueRef later = nullptr;
        ASSERT_EQ(AudioQueueNewOutput(&s16, onOutput, &pb, nullptr, nullptr, 0, &later), 0);
        // The new queue's handle differs from the old one.
        EXPECT_NE(old, later);
        // The old handle is refused by both calls rather than reaching the later queue.
        EXPECT_EQ(AudioQueueStart(old, nullptr), kAudio_ParamError);
        EXPECT_EQ(AudioQueueDispose(old, true), kAudio_ParamError);
        ASSERT_EQ(AudioQueueDispose(later, true), 0);
    }
}
