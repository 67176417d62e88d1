#pragma once

#include "audio/CAStreamBasicDescription.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioQueue.h"

#include <atomic>
#include <optional>
#include <string>

// Records the microphone through an input audio queue into a CAF file of 16-bit linear PCM in
// the temporary folder, at the hardware rate and input channel count. A take can be paused and
// resumed; the samples simply continue in the same file.
class AQRecorder {
  public:
    static constexpr int kNumberRecordBuffers = 3;

    AQRecorder();
    ~AQRecorder();
    AQRecorder(const AQRecorder&) = delete;
    AQRecorder& operator=(const AQRecorder&) = delete;

    // Sets up and starts a take into the temporary folder; failures are logged, never reported.
    void beginRecording(const std::string& fileName);
    void pauseRecording();
    OSStatus resumeRecording();
    // Stops, finishes and releases the take. A failed stop or cookie write is logged, and the
    // queue and file are released all the same.
    void endRecording();

    bool isRecording() const { return recording.load(); }
    // A take is open (recording or paused): its queue or file is still held.
    bool hasTake() const { return queue != nullptr || recordFile != nullptr; }
    AudioQueueRef audioQueue() const { return queue; }
    CAStreamBasicDescription recordingFormat() const { return captureFormat; }

  private:
    void prepareFormat();
    void copyCookieToFile();
    UInt32 bufferBytesFor(const AudioStreamBasicDescription& format, double seconds);
    void releaseTake();
    static void onInputBuffer(void* userData, AudioQueueRef inQueue, AudioQueueBufferRef buffer,
                              const AudioTimeStamp* startTime, UInt32 numPackets,
                              const AudioStreamPacketDescription* packetDescriptions);

    std::optional<std::string> fileName;
    AudioQueueRef queue = nullptr;
    AudioQueueBufferRef buffers[kNumberRecordBuffers] = {};
    AudioFileID recordFile = nullptr;
    SInt64 writePacketIndex = 0;
    CAStreamBasicDescription captureFormat;
    std::atomic<bool> recording{false};
};
