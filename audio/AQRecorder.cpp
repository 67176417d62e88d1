#include "AQRecorder.h"

#include "audio/CAXException.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/FileURL.h"
#include "platform/files/Folders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

AQRecorder::AQRecorder() = default;

AQRecorder::~AQRecorder() {
    // Buffers still on their way are written but not handed back to a queue that is going.
    recording.store(false);
    if (queue)
        AudioQueueDispose(queue, true);
    if (recordFile)
        AudioFileClose(recordFile);
    fileName.reset();
}

void AQRecorder::prepareFormat() {
    captureFormat = CAStreamBasicDescription();
    UInt32 size = sizeof(captureFormat.mSampleRate);
    throwIfFailed(AudioSessionGetProperty(kAudioSessionProperty_CurrentHardwareSampleRate, &size,
                                          &captureFormat.mSampleRate),
                  "couldn't get hardware sample rate");
    size = sizeof(captureFormat.mChannelsPerFrame);
    throwIfFailed(AudioSessionGetProperty(kAudioSessionProperty_CurrentHardwareInputNumberChannels,
                                          &size, &captureFormat.mChannelsPerFrame),
                  "couldn't get input channel count");
    captureFormat.mFormatID = kAudioFormatLinearPCM;
    if (captureFormat.mFormatID == kAudioFormatLinearPCM) {
        captureFormat.mFormatFlags =
            kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
        captureFormat.mBitsPerChannel = 16;
        captureFormat.mBytesPerPacket = captureFormat.mBytesPerFrame =
            (captureFormat.mBitsPerChannel / 8) * captureFormat.mChannelsPerFrame;
        captureFormat.mFramesPerPacket = 1;
    }
}

UInt32 AQRecorder::bufferBytesFor(const AudioStreamBasicDescription& format, double seconds) {
    try {
        auto frames = static_cast<SInt32>(std::ceil(seconds * format.mSampleRate));
        if (format.mBytesPerFrame > 0)
            return static_cast<UInt32>(frames) * format.mBytesPerFrame;
        UInt32 maxPacketSize;
        if (format.mBytesPerPacket > 0) {
            maxPacketSize = format.mBytesPerPacket;
        } else {
            UInt32 size = sizeof(maxPacketSize);
            throwIfFailed(AudioQueueGetProperty(queue, kAudioQueueProperty_MaximumOutputPacketSize,
                                                &maxPacketSize, &size),
                          "couldn't get queue's maximum output packet size");
        }
        SInt32 packets = format.mFramesPerPacket > 0
                             ? frames / static_cast<SInt32>(format.mFramesPerPacket)
                             : frames;
        if (packets == 0)
            packets = 1;
        return static_cast<UInt32>(packets) * maxPacketSize;
    } catch (const CAXException& e) {
        logCAXException(e);
        return 0;
    }
}

void AQRecorder::copyCookieToFile() {
    UInt32 cookieSize = 0;
    if (AudioQueueGetPropertySize(queue, kAudioQueueProperty_MagicCookie, &cookieSize) != 0 ||
        cookieSize == 0)
        return;
    std::vector<char> cookie(cookieSize);
    throwIfFailed(
        AudioQueueGetProperty(queue, kAudioQueueProperty_MagicCookie, cookie.data(), &cookieSize),
        "get audio converter's magic cookie");
    UInt32 willEatTheCookie = 0;
    if (AudioFileGetPropertyInfo(recordFile, kAudioFilePropertyMagicCookieData, nullptr,
                                 &willEatTheCookie) == 0 &&
        willEatTheCookie) {
        throwIfFailed(AudioFileSetProperty(recordFile, kAudioFilePropertyMagicCookieData,
                                           cookieSize, cookie.data()),
                      "set audio file's magic cookie");
    }
}

// On the queue's own thread: writes straight from the queue's buffer, allocates nothing.
void AQRecorder::onInputBuffer(void* userData, AudioQueueRef inQueue, AudioQueueBufferRef buffer,
                               const AudioTimeStamp* startTime, UInt32 numPackets,
                               const AudioStreamPacketDescription* packetDescriptions) {
    (void)startTime;
    auto* self = static_cast<AQRecorder*>(userData);
    try {
        // After a failed write the take ends where its file ends: nothing more is written.
        if (numPackets > 0 && self->failure_.load() != Failure::WriteFailed) {
            OSStatus status = AudioFileWritePackets(
                self->recordFile, false, buffer->mAudioDataByteSize, packetDescriptions,
                self->writePacketIndex, &numPackets, buffer->mAudioData);
            if (status != 0)
                self->writeFailed(inQueue);
            throwIfFailed(status, "AudioFileWritePackets failed");
            self->writePacketIndex += numPackets;
            self->countSilence(*buffer, numPackets);
        }
        if (self->recording.load())
            throwIfFailed(AudioQueueEnqueueBuffer(inQueue, buffer, 0, nullptr),
                          "AudioQueueEnqueueBuffer failed");
    } catch (const CAXException& e) {
        logCAXException(e);
    }
}

// On the queue's thread: any non-zero byte in a linear PCM buffer is sound.
void AQRecorder::countSilence(const AudioQueueBuffer& buffer, UInt32 numPackets) {
    const auto* bytes = static_cast<const unsigned char*>(buffer.mAudioData);
    const UInt32 size = buffer.mAudioDataByteSize;
    UInt32 i = 0;
    while (i < size && bytes[i] == 0)
        ++i;
    if (i < size)
        silentFrames_.store(0, std::memory_order_relaxed);
    else
        silentFrames_.fetch_add(static_cast<SInt64>(numPackets) *
                                    std::max<UInt32>(captureFormat.mFramesPerPacket, 1),
                                std::memory_order_relaxed);
}

double AQRecorder::silentSeconds() const {
    if (captureFormat.mSampleRate <= 0)
        return 0;
    return static_cast<double>(silentFrames_.load(std::memory_order_relaxed)) /
           captureFormat.mSampleRate;
}

// On the queue's thread, once: the take stops where the file ends. The stop is announced to
// isRunningChanged on the main loop, which finishes the take.
void AQRecorder::writeFailed(AudioQueueRef inQueue) {
    failure_.store(Failure::WriteFailed);
    recording.store(false);
    AudioQueueStop(inQueue, true);
}

void AQRecorder::isRunningChanged(void* userData, AudioQueueRef inQueue, AudioQueuePropertyID) {
    auto* self = static_cast<AQRecorder*>(userData);
    UInt32 running = 1;
    UInt32 size = sizeof(running);
    if (inQueue != self->queue ||
        AudioQueueGetProperty(inQueue, kAudioQueueProperty_IsRunning, &running, &size) != 0 ||
        running != 0)
        return;
    // Stops we ask for dispose of the queue before this could be heard: this one the queue
    // made itself, because its device went away or a write failed.
    Failure why = self->failure_.load();
    if (why != Failure::WriteFailed) {
        why = Failure::InputLost;
        self->failure_.store(why);
    }
    self->recording.store(false);
    self->endRecording();
    if (self->stopHandler_)
        self->stopHandler_(why);
}

void AQRecorder::beginRecording(const std::string& inFileName) {
    // A take that was left paused still holds its queue and file: finish it first, so its
    // last captured samples reach its file and its device is let go.
    if (queue || recordFile)
        endRecording();
    failure_.store(Failure::None);
    Failure step = Failure::NoInput;
    try {
        fileName = inFileName;
        prepareFormat();
        throwIfFailed(
            AudioQueueNewInput(&captureFormat, onInputBuffer, this, nullptr, nullptr, 0, &queue),
            "AudioQueueNewInput failed");
        AudioQueueAddPropertyListener(queue, kAudioQueueProperty_IsRunning, isRunningChanged, this);
        writePacketIndex = 0;
        silentFrames_.store(0);
        UInt32 size = sizeof(captureFormat);
        throwIfFailed(AudioQueueGetProperty(queue, kAudioQueueProperty_StreamDescription,
                                            &captureFormat, &size),
                      "couldn't get queue's format");

        step = Failure::CannotCreateFile;
        // The platform's temporary folder always exists; ours is created on first use.
        tavrel::Folders::ensureDirectory(tavrel::Folders::temporaryDirectory());
        std::string recordFilePath = tavrel::Folders::temporaryDirectory() + *fileName;
        CFURLRef url = CFURLCreateWithFileSystemPath(recordFilePath, kCFURLPOSIXPathStyle, false);
        OSStatus status = AudioFileCreateWithURL(url, kAudioFileCAFType, &captureFormat,
                                                 kAudioFileFlags_EraseFile, &recordFile);
        if (url)
            CFRelease(url);
        throwIfFailed(status, "AudioFileCreateWithURL failed");

        copyCookieToFile();
        step = Failure::NoInput;

        UInt32 bufferByteSize = bufferBytesFor(captureFormat, 0.5);
        for (auto& buffer : buffers) {
            throwIfFailed(AudioQueueAllocateBuffer(queue, bufferByteSize, &buffer),
                          "AudioQueueAllocateBuffer failed");
            throwIfFailed(AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr),
                          "AudioQueueEnqueueBuffer failed");
        }
        recording.store(true);
        status = AudioQueueStart(queue, nullptr);
        if (status != 0)
            recording.store(false); // nothing records: never claim otherwise
        throwIfFailed(status, "AudioQueueStart failed");
    } catch (const CAXException& e) {
        failure_.store(step);
        logCAXException(e);
    } catch (...) {
        failure_.store(step);
        std::fprintf(stderr, "An unknown error occurred\n");
    }
}

void AQRecorder::pauseRecording() {
    // Paused first, while the flag still lets the callback queue its buffer again: the queue
    // hands over what it holds, and that is written before the take counts as paused.
    AudioQueuePause(queue);
    recording.store(false);
}

OSStatus AQRecorder::resumeRecording() {
    silentFrames_.store(0);
    recording.store(true);
    OSStatus status = AudioQueueStart(queue, nullptr);
    if (status != 0) {
        recording.store(false);
        failure_.store(Failure::InputLost);
    }
    return status;
}

void AQRecorder::endRecording() {
    recording.store(false);
    try {
        // Synchronous: no callback runs after this.
        throwIfFailed(AudioQueueStop(queue, true), "AudioQueueStop failed");
        copyCookieToFile();
    } catch (const CAXException& e) {
        logCAXException(e);
    }
    releaseTake();
}

void AQRecorder::releaseTake() {
    fileName.reset();
    if (queue)
        AudioQueueDispose(queue, true);
    queue = nullptr;
    for (auto& buffer : buffers)
        buffer = nullptr;
    if (recordFile)
        AudioFileClose(recordFile);
    recordFile = nullptr;
}
