#pragma once

#include "audio/CAStreamBasicDescription.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioQueue.h"

#include <optional>
#include <string>

// Plays an audio file through an output audio queue, three rotating buffers read packet by
// packet. Posts "playbackQueueStopped" each time the queue stops. Main thread only: buffer
// callbacks and the running-state listener arrive on the main run loop.
class AQPlayer {
  public:
    static constexpr int kNumberBuffers = 3;

    struct Sizing {
        UInt32 bufferByteSize;
        UInt32 packetsPerBuffer;
    };

    AQPlayer();
    ~AQPlayer();
    AQPlayer(const AQPlayer&) = delete;
    AQPlayer& operator=(const AQPlayer&) = delete;

    void loadFile(const std::string& path);
    OSStatus startPlayback(bool resume);
    OSStatus pausePlayback();
    OSStatus stopPlayback();
    void releaseQueue(bool closeFile);

    bool isPlaying() const { return runningState != 0; }
    AudioQueueRef audioQueue() const { return queue; }

    // Half a second of audio per buffer, between 16 KiB and 64 KiB unless one packet is larger.
    static Sizing bufferSizing(const AudioStreamBasicDescription& format, UInt32 maxPacketSize,
                               double seconds);
    UInt32 packetsInBuffer() const { return packetsPerBuffer; }
    AudioQueueBufferRef buffer(int index) const { return buffers[index]; }

  private:
    void prepareQueue();
    static void onOutputBuffer(void* userData, AudioQueueRef inQueue, AudioQueueBufferRef buffer);
    static void onRunningChanged(void* userData, AudioQueueRef inQueue, AudioQueuePropertyID id);

    AudioQueueRef queue = nullptr;
    AudioQueueBufferRef buffers[kNumberBuffers] = {};
    AudioFileID file = nullptr;
    std::optional<std::string> path;
    CAStreamBasicDescription fileFormat;
    UInt32 packetsPerBuffer = 0;
    SInt64 nextPacket = 0;
    UInt32 runningState = 0;
    bool finished = false;
};
