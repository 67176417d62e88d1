#include "AQRecorder.h"

#include "audio/CAXException.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/FileURL.h"
#include "platform/files/Folders.h"

#include <cmath>
#include <cstdio>
#include <vector>

AQRecorder::AQRecorder() = default;

AQRecorder::~AQRecorder() {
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
        if (numPackets > 0) {
            throwIfFailed(AudioFileWritePackets(self->recordFile, false, buffer->mAudioDataByteSize,
                                                packetDescriptions, self->writePacketIndex,
                                                &numPackets, buffer->mAudioData),
                          "AudioFileWritePackets failed");
            self->writePacketIndex += numPackets;
        }
        if (self->recording.load())
            throwIfFailed(AudioQueueEnqueueBuffer(inQueue, buffer, 0, nullptr),
                          "AudioQueueEnqueueBuffer failed");
    } catch (const CAXException& e) {
        logCAXException(e);
    }
}

void AQRecorder::beginRecording(const std::string& inFileName) {
    // A take that was left paused still holds its queue and file: finish it first, so its
    // last captured samples reach its file and its device is let go.
    if (queue || recordFile)
        endRecording();
    try {
        fileName = inFileName;
        prepareFormat();
        throwIfFailed(
            AudioQueueNewInput(&captureFormat, onInputBuffer, this, nullptr, nullptr, 0, &queue),
            "AudioQueueNewInput failed");
        writePacketIndex = 0;
        UInt32 size = sizeof(captureFormat);
        throwIfFailed(AudioQueueGetProperty(queue, kAudioQueueProperty_StreamDescription,
                                            &captureFormat, &size),
                      "couldn't get queue's format");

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

        UInt32 bufferByteSize = bufferBytesFor(captureFormat, 0.5);
        for (auto& buffer : buffers) {
            throwIfFailed(AudioQueueAllocateBuffer(queue, bufferByteSize, &buffer),
                          "AudioQueueAllocateBuffer failed");
            throwIfFailed(AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr),
                          "AudioQueueEnqueueBuffer failed");
        }
        recording.store(true);
        throwIfFailed(AudioQueueStart(queue, nullptr), "AudioQueueStart failed");
    } catch (const CAXException& e) {
        logCAXException(e);
    } catch (...) {
        std::fprintf(stderr, "An unknown error occurred\n");
    }
}

void AQRecorder::pauseRecording() {
    recording.store(false);
    AudioQueuePause(queue);
}

OSStatus AQRecorder::resumeRecording() {
    recording.store(true);
    return AudioQueueStart(queue, nullptr);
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
