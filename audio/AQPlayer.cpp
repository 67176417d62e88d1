/*
 * Plays an audio file through an output queue on the main run loop. loadFile opens the file once
 * and keeps its path and format. prepareQueue then builds a fresh queue, sizes its three buffers,
 * and passes on the file's magic cookie and channel layout. startPlayback primes the buffers by
 * calling onOutputBuffer itself; after that the queue calls it back until a read yields no
 * packets. onRunningChanged keeps runningState and posts playbackQueueStopped when it drops to 0.
 * After releaseQueue(false), startPlayback rebuilds the queue from the kept path;
 * releaseQueue(true) also forgets that path.
 */
#include "AQPlayer.h"

#include "audio/CAXException.h"
#include "platform/audio/FileURL.h"
#include "platform/log/PlatformLog.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

#include <cstdio>
#include <vector>

AQPlayer::AQPlayer() = default;

AQPlayer::~AQPlayer() {
    releaseQueue(true);
}

AQPlayer::Sizing AQPlayer::bufferSizing(const AudioStreamBasicDescription& format,
                                        UInt32 maxPacketSize, double seconds) {
    static const UInt32 maxBufferSize = 0x10000; // 64 KiB
    static const UInt32 minBufferSize = 0x4000;  // 16 KiB
    UInt32 size;
    // For example, 44100 Hz, 1 frame per packet, a 4-byte packet bound and 0.5 s give 22050
    // packets, or 88200 bytes. That is capped to 65536, giving 16384 packets per buffer.
    if (format.mFramesPerPacket) {
        double packetsForTime = format.mSampleRate / format.mFramesPerPacket * seconds;
        size = static_cast<UInt32>(packetsForTime * maxPacketSize);
    } else {
        size = maxBufferSize > maxPacketSize ? maxBufferSize : maxPacketSize;
    }
    // The 64 KiB cap applies only when the size also exceeds one packet, so a single larger packet
    // still fits in a buffer.
    if (size > maxBufferSize && size > maxPacketSize)
        size = maxBufferSize;
    else if (size < minBufferSize)
        size = minBufferSize;
    // A bound of 0 (a file with no packets) must not divide by zero: its reads deliver nothing.
    return {size, size / (maxPacketSize > 0 ? maxPacketSize : 1)};
}

void AQPlayer::onOutputBuffer(void* userData, AudioQueueRef inQueue, AudioQueueBufferRef buffer) {
    auto* self = static_cast<AQPlayer*>(userData);
    // Once finished is set, a buffer handed back is neither read nor queued again until
    // startPlayback clears the flag.
    if (self->finished || !buffer)
        return;
    UInt32 numBytes = 0;
    UInt32 numPackets = self->packetsPerBuffer;
    // Reads up to packetsPerBuffer packets from nextPacket; numBytes and numPackets come back
    // holding what was actually read.
    OSStatus result =
        AudioFileReadPackets(self->file, false, &numBytes, buffer->mPacketDescriptions,
                             self->nextPacket, &numPackets, buffer->mAudioData);
    if (result) {
        tavrel::platformLog("AudioFileReadPackets failed: %ld", static_cast<long>(result));
    }
    if (numPackets > 0) {
        buffer->mAudioDataByteSize = numBytes;
        // Descriptions are counted only for buffers allocated with them, which prepareQueue does
        // for VBR formats.
        buffer->mPacketDescriptionCount = buffer->mPacketDescriptions ? numPackets : 0;
        AudioQueueEnqueueBuffer(inQueue, buffer, 0, nullptr);
        self->nextPacket += numPackets;
    } else {
        // The end: let the queued buffers play out; the running-state listener reports the stop.
        self->finished = true;
        AudioQueueStop(inQueue, false);
    }
}

void AQPlayer::onRunningChanged(void* userData, AudioQueueRef inQueue, AudioQueuePropertyID id) {
    auto* self = static_cast<AQPlayer*>(userData);
    UInt32 size = sizeof(self->runningState);
    // A failed read leaves runningState as it was and posts nothing.
    if (AudioQueueGetProperty(inQueue, id, &self->runningState, &size) != 0)
        return;
    if (self->runningState == 0)
        tavrel::NotificationCenter::defaultCenter().postNotification("playbackQueueStopped",
                                                                     nullptr);
}

void AQPlayer::loadFile(const std::string& inPath) {
    CFURLRef url = nullptr;
    try {
        // The file is opened only when no path is held; when one is held, only a new queue is
        // built and inPath is ignored.
        if (!path) {
            url = CFURLCreateWithFileSystemPath(inPath, kCFURLPOSIXPathStyle, false);
            if (!url) {
                tavrel::platformLog("can't parse file path");
                return;
            }
            throwIfFailed(AudioFileOpenURL(url, kAudioFileReadPermission, 0, &file),
                          "can't open file");
            UInt32 size = sizeof(fileFormat);
            throwIfFailed(
                AudioFileGetProperty(file, kAudioFilePropertyDataFormat, &size, &fileFormat),
                "couldn't get file's data format");
            path = inPath;
        }
        prepareQueue();
        if (url)
            CFRelease(url);
    } catch (const CAXException& e) {
        logCAXException(e);
        if (url)
            CFRelease(url);
    }
}

void AQPlayer::prepareQueue() {
    // The player has one queue: a new one replaces (and lets go of) the one it had.
    releaseQueue(false);
    throwIfFailed(AudioQueueNewOutput(&fileFormat, onOutputBuffer, this, tavrel::RunLoop::main(),
                                      nullptr, 0, &queue),
                  "AudioQueueNew failed");

    UInt32 maxPacketSize;
    UInt32 size = sizeof(maxPacketSize);
    throwIfFailed(
        AudioFileGetProperty(file, kAudioFilePropertyPacketSizeUpperBound, &size, &maxPacketSize),
        "couldn't get file's max packet size");
    Sizing sizing = bufferSizing(fileFormat, maxPacketSize, 0.5);
    packetsPerBuffer = sizing.packetsPerBuffer;

    size = 0;
    if (AudioFileGetPropertyInfo(file, kAudioFilePropertyMagicCookieData, &size, nullptr) == 0 &&
        size > 0) {
        std::vector<char> cookie(size);
        throwIfFailed(
            AudioFileGetProperty(file, kAudioFilePropertyMagicCookieData, &size, cookie.data()),
            "get cookie from file");
        throwIfFailed(
            AudioQueueSetProperty(queue, kAudioQueueProperty_MagicCookie, cookie.data(), size),
            "set cookie on queue");
    }

    size = 0;
    if (AudioFileGetPropertyInfo(file, kAudioFilePropertyChannelLayout, &size, nullptr) == 0 &&
        size > 0) {
        std::vector<char> layout(size);
        throwIfFailed(
            AudioFileGetProperty(file, kAudioFilePropertyChannelLayout, &size, layout.data()),
            "get audio file's channel layout");
        throwIfFailed(
            AudioQueueSetProperty(queue, kAudioQueueProperty_ChannelLayout, layout.data(), size),
            "set channel layout on queue");
    }

    throwIfFailed(
        AudioQueueAddPropertyListener(queue, kAudioQueueProperty_IsRunning, onRunningChanged, this),
        "adding property listener");

    // Either field at 0 counts as VBR; only then does each buffer get room for one description per
    // packet.
    bool isFormatVBR = fileFormat.mBytesPerPacket == 0 || fileFormat.mFramesPerPacket == 0;
    for (auto& buffer : buffers) {
        throwIfFailed(
            AudioQueueAllocateBufferWithPacketDescriptions(
                queue, sizing.bufferByteSize, isFormatVBR ? packetsPerBuffer : 0, &buffer),
            "AudioQueueAllocateBuffer failed");
    }

    throwIfFailed(AudioQueueSetParameter(queue, kAudioQueueParam_Volume, 1.0f), "set queue volume");
}

OSStatus AQPlayer::startPlayback(bool resume) {
    if (!queue && path)
        loadFile(*path);
    // A paused queue still holds its three buffers, full and in order: priming them again would
    // overwrite audio not yet heard. Resuming it just starts it.
    bool holdsBuffers = resume && runningState != 0;
    finished = false;
    // A resume of a queue that has stopped primes the buffers again from nextPacket rather than
    // from the start.
    if (!resume)
        nextPacket = 0;
    if (!holdsBuffers)
        for (auto& buffer : buffers)
            onOutputBuffer(this, queue, buffer);
    return AudioQueueStart(queue, nullptr);
}

OSStatus AQPlayer::pausePlayback() {
    return AudioQueuePause(queue);
}

OSStatus AQPlayer::stopPlayback() {
    // Passing true stops at once, unlike the end-of-file stop in onOutputBuffer, which lets queued
    // audio play out.
    OSStatus result = AudioQueueStop(queue, true);
    if (result) {
        tavrel::platformLog("ERROR STOPPING QUEUE!");
    }
    return result;
}

void AQPlayer::releaseQueue(bool closeFile) {
    if (queue) {
        AudioQueueDispose(queue, true);
        queue = nullptr;
        runningState = 0; // a disposed queue reports nothing more
        for (auto& buffer : buffers)
            buffer = nullptr;
    }
    // Closing the file also forgets the path, so startPlayback will not reload it; loadFile must
    // be called again.
    if (closeFile) {
        if (file) {
            AudioFileClose(file);
            file = nullptr;
        }
        path.reset();
    }
}
