// The audio queue calls, over AudioQueueCore.
#include "platform/audio/AudioQueue.h"

#include "platform/audio/AudioQueueCore.h"

using tavrel::AudioQueueCore;

namespace {
// Every wrapper below returns this when AudioQueueCore::from yields null for the handle, so a bad
// queue cannot be told apart from a bad argument by its status.
constexpr OSStatus kBadQueue = kAudio_ParamError;
}

// Input queues accept no flags at all; create's first argument true selects input, and only the
// input callback slot is filled while the output slot stays null.
OSStatus AudioQueueNewInput(const AudioStreamBasicDescription* inFormat,
                            AudioQueueInputCallback inCallbackProc, void* inUserData,
                            tavrel::RunLoop* inCallbackRunLoop, const char* inCallbackRunLoopMode,
                            UInt32 inFlags, AudioQueueRef* outAQ) {
    (void)inCallbackRunLoopMode;
    if (!inFormat || inFlags != 0)
        return kAudio_ParamError;
    return AudioQueueCore::create(true, *inFormat, inCallbackProc, nullptr, inUserData,
                                  inCallbackRunLoop, outAQ);
}

OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* inFormat,
                             AudioQueueOutputCallback inCallbackProc, void* inUserData,
                             tavrel::RunLoop* inCallbackRunLoop, const char* inCallbackRunLoopMode,
                             UInt32 inFlags, AudioQueueRef* outAQ) {
    (void)inCallbackRunLoopMode;
    // Any flag bit besides kAudioQueueFlag_CallbackOnQueueThread is a parameter error; that one
    // bit is passed on as create's last argument, so inFlags equal to that flag alone gives true.
    if (!inFormat || (inFlags & ~kAudioQueueFlag_CallbackOnQueueThread) != 0)
        return kAudio_ParamError;
    // false selects output, with the input callback slot null.
    return AudioQueueCore::create(false, *inFormat, nullptr, inCallbackProc, inUserData,
                                  inCallbackRunLoop, outAQ,
                                  (inFlags & kAudioQueueFlag_CallbackOnQueueThread) != 0);
}

// A plain buffer is one with zero packet descriptions.
OSStatus AudioQueueAllocateBuffer(AudioQueueRef inAQ, UInt32 inBufferByteSize,
                                  AudioQueueBufferRef* outBuffer) {
    return AudioQueueAllocateBufferWithPacketDescriptions(inAQ, inBufferByteSize, 0, outBuffer);
}

OSStatus AudioQueueAllocateBufferWithPacketDescriptions(AudioQueueRef inAQ, UInt32 inBufferByteSize,
                                                        UInt32 inNumberPacketDescriptions,
                                                        AudioQueueBufferRef* outBuffer) {
    // The handle is resolved on each call, and a null result ends the call with kBadQueue before
    // any queue is touched; the calls below follow the same pattern.
    AudioQueueCore* q = AudioQueueCore::from(inAQ);
    return q ? q->allocateBuffer(inBufferByteSize, inNumberPacketDescriptions, outBuffer)
             : kBadQueue;
}

OSStatus AudioQueueFreeBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer) {
    AudioQueueCore* q = AudioQueueCore::from(inAQ);
    return q ? q->freeBuffer(inBuffer) : kBadQueue;
}

OSStatus AudioQueueEnqueueBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer,
                                 UInt32 inNumPacketDescs,
                                 const AudioStreamPacketDescription* inPacketDescs) {
    AudioQueueCore* q = AudioQueueCore::from(inAQ);
    return q ? q->enqueue(inBuffer, inNumPacketDescs, inPacketDescs) : kBadQueue;
}

OSStatus AudioQueueStart(AudioQueueRef inAQ, const AudioTimeStamp* inStartTime) {
    // A start time is refused before the handle is looked at, so only an immediate start is
    // possible and even a null handle with a start time reports the parameter error.
    if (inStartTime)
        return kAudio_ParamError; // only "now"
    AudioQueueCore* q = AudioQueueCore::from(inAQ);
    return q ? q->start() : kBadQueue;
}

OSStatus AudioQueuePause(AudioQueueRef inAQ) {
    AudioQueueCore* q = AudioQueueCore::from(inAQ);
    return q ? q->pause() : kBadQueue;
}

OSStatus AudioQueueStop(AudioQueueRef inAQ, Boolean inImmediate) {
    AudioQueueCore* q = AudioQueueCore::from(inAQ);
    // Any nonzero Boolean asks the core for an immediate stop.
    return q ? q->stop(inImmediate != 0) : kBadQueue;
}

OSStatus AudioQueueDispose(AudioQueueRef inAQ, Boolean inImmediate) {
    (void)inImmediate; // both end at once: nothing queued is played
    AudioQueueCore* q = AudioQueueCore::from(inAQ);
    return q ? q->dispose() : kBadQueue;
}

OSStatus AudioQueueGetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, void* outData,
                               UInt32* ioDataSize) {
    AudioQueueCore* q = AudioQueueCore::from(inAQ);
    return q ? q->getProperty(inID, outData, ioDataSize) : kBadQueue;
}

OSStatus AudioQueueSetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, const void* inData,
                               UInt32 inDataSize) {
    AudioQueueCore* q = AudioQueueCore::from(inAQ);
    return q ? q->setProperty(inID, inData, inDataSize) : kBadQueue;
}

// Lets a caller learn the size to pass to AudioQueueGetProperty before fetching the value.
OSStatus AudioQueueGetPropertySize(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                   UInt32* outDataSize) {
    AudioQueueCore* q = AudioQueueCore::from(inAQ);
    return q ? q->getPropertySize(inID, outDataSize) : kBadQueue;
}

// Adding and removing hand the core the same three values, property ID, procedure and user data,
// so removal must repeat all three.
OSStatus AudioQueueAddPropertyListener(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                       AudioQueuePropertyListenerProc inProc, void* inUserData) {
    AudioQueueCore* q = AudioQueueCore::from(inAQ);
    return q ? q->addListener(inID, inProc, inUserData) : kBadQueue;
}

OSStatus AudioQueueRemovePropertyListener(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                          AudioQueuePropertyListenerProc inProc, void* inUserData) {
    AudioQueueCore* q = AudioQueueCore::from(inAQ);
    return q ? q->removeListener(inID, inProc, inUserData) : kBadQueue;
}

OSStatus AudioQueueSetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID,
                                AudioQueueParameterValue inValue) {
    // The parameter ID and value go to the core as given; any check on them is left to it.
    AudioQueueCore* q = AudioQueueCore::from(inAQ);
    return q ? q->setParameter(inParamID, inValue) : kBadQueue;
}

OSStatus AudioQueueGetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID,
                                AudioQueueParameterValue* outValue) {
    AudioQueueCore* q = AudioQueueCore::from(inAQ);
    return q ? q->getParameter(inParamID, outValue) : kBadQueue;
}
