#pragma once

#include "audio/CAStreamBasicDescription.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioQueue.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>

// Records the microphone through an input audio queue into a CAF file of 16-bit linear PCM in
// the temporary folder, at the hardware rate and input channel count. A take can be paused and
// resumed; the samples simply continue in the same file.
class AQRecorder {
  public:
    static constexpr int kNumberRecordBuffers = 3;

    // Why the last take could not begin or resume, or why it stopped by itself.
    enum class Failure {
        None,
        NoInput,          // no microphone to record from, or it would not start
        CannotCreateFile, // the take file could not be created
        InputLost,        // the microphone went away mid-take
        WriteFailed,      // a write to the take file failed (a full disk)
    };

    AQRecorder();
    ~AQRecorder();
    AQRecorder(const AQRecorder&) = delete;
    AQRecorder& operator=(const AQRecorder&) = delete;

    // Sets up and starts a take into the temporary folder. Failures are logged and leave
    // failure() set; whatever was set up stays held until endRecording.
    void beginRecording(const std::string& fileName);
    void pauseRecording();
    // A failed start leaves the take paused, with failure() set.
    OSStatus resumeRecording();
    // Stops, finishes and releases the take. A failed stop or cookie write is logged, and the
    // queue and file are released all the same.
    void endRecording();

    bool isRecording() const { return recording.load(); }
    // A take is open (recording or paused): its queue or file is still held.
    bool hasTake() const { return queue != nullptr || recordFile != nullptr; }
    AudioQueueRef audioQueue() const { return queue; }
    CAStreamBasicDescription recordingFormat() const { return captureFormat; }
    Failure failure() const { return failure_.load(); }
    // How long the take has delivered nothing but digital silence (every sample 0), counted
    // from its start or last resume: a muted or wrong microphone sends exactly that.
    double silentSeconds() const;

    // Called on the main loop when a take stops by itself (the microphone went away, a write
    // failed). The take is already finished then: what was captured is in its file, closed.
    void setStopHandler(std::function<void(Failure)> handler) { stopHandler_ = std::move(handler); }

  private:
    void prepareFormat();
    void copyCookieToFile();
    UInt32 bufferBytesFor(const AudioStreamBasicDescription& format, double seconds);
    void releaseTake();
    void writeFailed(AudioQueueRef inQueue);
    void countSilence(const AudioQueueBuffer& buffer, UInt32 numPackets);
    static void isRunningChanged(void* userData, AudioQueueRef inQueue, AudioQueuePropertyID id);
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
    std::atomic<Failure> failure_{Failure::None};
    std::atomic<SInt64> silentFrames_{0};
    std::function<void(Failure)> stopHandler_;
};
