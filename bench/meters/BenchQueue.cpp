/*
 * Starts an input queue with three buffers of 4096 frames each, all enqueued before the start,
 * whose callback hands each filled buffer straight back, so the queue keeps running without anyone
 * reading its data. Any failing call prints its status and ends the process with exit code 1, so
 * the caller only ever receives a started queue.
 */
#include "BenchQueue.h"
#include "platform/audio/LinearPCM.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Ignores the user data and the captured sound: the buffer goes back unread.
void requeue(void*, AudioQueueRef queue, AudioQueueBufferRef buffer, const AudioTimeStamp*, UInt32,
             const AudioStreamPacketDescription*) {
    AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr);
}

void check(OSStatus status, const char* what) {
    if (status != 0) {
        std::fprintf(stderr, "%s failed: %d\n", what, static_cast<int>(status));
        std::exit(1);
    }
}

} // namespace

AudioQueueRef startToneQueue(UInt32 channels, double sampleRate) {
    const AudioStreamBasicDescription format =
        tavrel::LinearPCM::describe(sampleRate, channels, 16, false, false);
    AudioQueueRef queue = nullptr;
    check(AudioQueueNewInput(&format, requeue, nullptr, nullptr, nullptr, 0, &queue), "new input");
    for (int i = 0; i < 3; ++i) {
        AudioQueueBufferRef buffer = nullptr;
        // The size is in bytes: 4096 frames times the format's bytes per frame.
        check(AudioQueueAllocateBuffer(queue, 4096 * format.mBytesPerFrame, &buffer), "allocate");
        check(AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr), "enqueue");
    }
    check(AudioQueueStart(queue, nullptr), "start");
    return queue;
}
