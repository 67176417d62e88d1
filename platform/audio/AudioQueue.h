#pragma once

// Input and output audio queues.
//
// A queue owns the buffers allocated on it. The application enqueues buffers; the backend fills
// them (input) or plays them (output) and hands each back through the queue's callback:
//  - input queues call back on the queue's own thread (pass no run loop when creating one);
//  - output queues, and every property listener, call back on the run loop given at creation
//    (null means tavrel::RunLoop::main()); they run on that loop's thread. An output queue made
//    with kAudioQueueFlag_CallbackOnQueueThread calls its buffer callback on the queue's own
//    thread instead (for work that must not wait for, or hold up, the run loop); its listeners
//    still run on the run loop.
// kAudioQueueProperty_IsRunning reads the running state as last announced to the listeners,
// so a listener sees each start and each stop once, in order.
//
// Level metering: set kAudioQueueProperty_EnableLevelMetering to a UInt32 1, then read
// kAudioQueueProperty_CurrentLevelMeterDB with room for one AudioQueueLevelMeterState per
// channel (fewer is allowed: that many channels are returned). Powers are in dB relative to full
// scale (0 dB = a full-scale square wave; a full-scale sine averages -3 dB); silence reads -120.

#include "platform/audio/AudioTypes.h"

namespace tavrel {
class RunLoop;
}

struct OpaqueAudioQueue;
using AudioQueueRef = OpaqueAudioQueue*;

using AudioQueuePropertyID = UInt32;
using AudioQueueParameterID = UInt32;
using AudioQueueParameterValue = Float32;

struct AudioQueueBuffer {
    UInt32 mAudioDataBytesCapacity;
    void* mAudioData;
    UInt32 mAudioDataByteSize;
    void* mUserData;
    UInt32 mPacketDescriptionCapacity;
    AudioStreamPacketDescription* mPacketDescriptions;
    UInt32 mPacketDescriptionCount;
};
using AudioQueueBufferRef = AudioQueueBuffer*;

struct AudioQueueLevelMeterState {
    Float32 mAveragePower;
    Float32 mPeakPower;
};

using AudioQueueInputCallback = void (*)(void* inUserData, AudioQueueRef inAQ,
                                         AudioQueueBufferRef inBuffer,
                                         const AudioTimeStamp* inStartTime,
                                         UInt32 inNumberPacketDescriptions,
                                         const AudioStreamPacketDescription* inPacketDescs);
using AudioQueueOutputCallback = void (*)(void* inUserData, AudioQueueRef inAQ,
                                          AudioQueueBufferRef inBuffer);
using AudioQueuePropertyListenerProc = void (*)(void* inUserData, AudioQueueRef inAQ,
                                                AudioQueuePropertyID inID);

// Properties.
constexpr AudioQueuePropertyID kAudioQueueProperty_IsRunning = fourCC("aqrn");         // UInt32
constexpr AudioQueuePropertyID kAudioQueueProperty_StreamDescription = fourCC("aqft"); // 40 bytes
constexpr AudioQueuePropertyID kAudioQueueProperty_MagicCookie = fourCC("aqmc");       // bytes
constexpr AudioQueuePropertyID kAudioQueueProperty_MaximumOutputPacketSize =
    fourCC("xops");                                                                      // UInt32
constexpr AudioQueuePropertyID kAudioQueueProperty_ChannelLayout = fourCC("aqcl");       // layout
constexpr AudioQueuePropertyID kAudioQueueProperty_EnableLevelMetering = fourCC("aqme"); // UInt32
constexpr AudioQueuePropertyID kAudioQueueProperty_CurrentLevelMeterDB =
    fourCC("aqmd"); // AudioQueueLevelMeterState per channel
constexpr AudioQueuePropertyID kAudioQueueProperty_CurrentLevelMeter =
    fourCC("aqmv"); // the same in linear amplitude, 0..1

// Flags of AudioQueueNewOutput.
constexpr UInt32 kAudioQueueFlag_CallbackOnQueueThread = 1;

// Parameters.
constexpr AudioQueueParameterID kAudioQueueParam_Volume = 1; // 0..1, output queues

// Named statuses.
constexpr OSStatus kAudioQueueErr_InvalidBuffer = fourCC("qbf?");
constexpr OSStatus kAudioQueueErr_BufferEmpty = fourCC("qbe?");
constexpr OSStatus kAudioQueueErr_InvalidProperty = fourCC("qpt?");
constexpr OSStatus kAudioQueueErr_InvalidPropertySize = fourCC("qsz?");
constexpr OSStatus kAudioQueueErr_InvalidPropertyValue = fourCC("qpv?");
constexpr OSStatus kAudioQueueErr_InvalidParameter = fourCC("qpm?");
constexpr OSStatus kAudioQueueErr_CannotStart = fourCC("qst?");
constexpr OSStatus kAudioQueueErr_InvalidDevice = fourCC("qdv?");
constexpr OSStatus kAudioQueueErr_BufferInQueue = fourCC("qbq?");
constexpr OSStatus kAudioQueueErr_InvalidRunState = fourCC("qrs?");
constexpr OSStatus kAudioQueueErr_InvalidQueueType = fourCC("qty?");
constexpr OSStatus kAudioQueueErr_InvalidRunLoop = fourCC("qrl?");
constexpr OSStatus kAudioQueueErr_CodecNotFound = fourCC("qcd?");
constexpr OSStatus kAudioQueueErr_InvalidFormat = fourCC("fmt?");
constexpr OSStatus kAudioQueueErr_TooManyBuffers = fourCC("qtm?");

// Creates an input queue. Only 16-bit signed integer or 32-bit float packed linear PCM;
// `inCallbackRunLoop` must be null (callbacks come on the queue's own thread); flags must be 0.
OSStatus AudioQueueNewInput(const AudioStreamBasicDescription* inFormat,
                            AudioQueueInputCallback inCallbackProc, void* inUserData,
                            tavrel::RunLoop* inCallbackRunLoop, const char* inCallbackRunLoopMode,
                            UInt32 inFlags, AudioQueueRef* outAQ);

// Creates an output queue. Any well-formed format is accepted; only linear PCM can be played
// (starting a queue of another format returns kAudioQueueErr_CodecNotFound). Flags: 0 or
// kAudioQueueFlag_CallbackOnQueueThread.
OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* inFormat,
                             AudioQueueOutputCallback inCallbackProc, void* inUserData,
                             tavrel::RunLoop* inCallbackRunLoop, const char* inCallbackRunLoopMode,
                             UInt32 inFlags, AudioQueueRef* outAQ);

// Buffers are allocated up front; at most 64 per queue.
OSStatus AudioQueueAllocateBuffer(AudioQueueRef inAQ, UInt32 inBufferByteSize,
                                  AudioQueueBufferRef* outBuffer);
OSStatus AudioQueueAllocateBufferWithPacketDescriptions(AudioQueueRef inAQ, UInt32 inBufferByteSize,
                                                        UInt32 inNumberPacketDescriptions,
                                                        AudioQueueBufferRef* outBuffer);
OSStatus AudioQueueFreeBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer);

// Input: hands an empty buffer to the queue to be filled. Output: queues a filled buffer for
// playing; packet descriptions come from the arguments, else from the buffer's own.
OSStatus AudioQueueEnqueueBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer,
                                 UInt32 inNumPacketDescs,
                                 const AudioStreamPacketDescription* inPacketDescs);

// Starting now is the only start time supported (pass null).
OSStatus AudioQueueStart(AudioQueueRef inAQ, const AudioTimeStamp* inStartTime);
// Pausing keeps the enqueued buffers; an input queue hands over the part of a buffer filled so
// far, and its callback has returned before the call returns.
OSStatus AudioQueuePause(AudioQueueRef inAQ);
// Immediate: input queues hand over the partly filled buffer, then every pending callback has
// returned before the call returns; output queues drop what is queued. Not immediate: output
// queues play what is queued, then stop.
OSStatus AudioQueueStop(AudioQueueRef inAQ, Boolean inImmediate);
// Stops the queue, frees its buffers and the handle; pending callbacks are dropped.
OSStatus AudioQueueDispose(AudioQueueRef inAQ, Boolean inImmediate);

OSStatus AudioQueueGetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, void* outData,
                               UInt32* ioDataSize);
OSStatus AudioQueueSetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, const void* inData,
                               UInt32 inDataSize);
OSStatus AudioQueueGetPropertySize(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                   UInt32* outDataSize);
OSStatus AudioQueueAddPropertyListener(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                       AudioQueuePropertyListenerProc inProc, void* inUserData);
OSStatus AudioQueueRemovePropertyListener(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                          AudioQueuePropertyListenerProc inProc, void* inUserData);
OSStatus AudioQueueSetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID,
                                AudioQueueParameterValue inValue);
OSStatus AudioQueueGetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID,
                                AudioQueueParameterValue* outValue);
