#pragma once

// The process's audio session: category, route override, hardware values, input availability,
// interruption and property listeners. Listeners are called on the run loop passed to
// AudioSessionInitialize (null: tavrel::RunLoop::main()).
//
// Hardware values come from the active backend: ALSA reports the default capture device's
// native rate and channel count (input unavailable when no capture device opens); the virtual
// backend reports its configured values.

#include "platform/audio/AudioTypes.h"

#include <map>
#include <string>

namespace tavrel {
class RunLoop;
}

using AudioSessionPropertyID = UInt32;

using AudioSessionInterruptionListener = void (*)(void* inClientData, UInt32 inInterruptionState);
using AudioSessionPropertyListener = void (*)(void* inClientData, AudioSessionPropertyID inID,
                                              UInt32 inDataSize, const void* inData);

constexpr UInt32 kAudioSessionEndInterruption = 0;
constexpr UInt32 kAudioSessionBeginInterruption = 1;

// Properties.
constexpr AudioSessionPropertyID kAudioSessionProperty_AudioCategory = fourCC("acat"); // UInt32
constexpr AudioSessionPropertyID kAudioSessionProperty_OverrideAudioRoute =
    fourCC("ovrd"); // UInt32
constexpr AudioSessionPropertyID kAudioSessionProperty_AudioRouteChange =
    fourCC("roch"); // listener only: data is an AudioSessionRouteChangeDictionary
constexpr AudioSessionPropertyID kAudioSessionProperty_AudioInputAvailable =
    fourCC("aiav"); // UInt32
constexpr AudioSessionPropertyID kAudioSessionProperty_CurrentHardwareSampleRate =
    fourCC("chsr"); // Float64
constexpr AudioSessionPropertyID kAudioSessionProperty_CurrentHardwareInputNumberChannels =
    fourCC("chic"); // UInt32
constexpr AudioSessionPropertyID kAudioSessionProperty_CurrentHardwareOutputNumberChannels =
    fourCC("choc"); // UInt32

// Categories.
constexpr UInt32 kAudioSessionCategory_AmbientSound = fourCC("ambi");
constexpr UInt32 kAudioSessionCategory_SoloAmbientSound = fourCC("solo");
constexpr UInt32 kAudioSessionCategory_MediaPlayback = fourCC("medi");
constexpr UInt32 kAudioSessionCategory_RecordAudio = fourCC("reca");
constexpr UInt32 kAudioSessionCategory_PlayAndRecord = fourCC("plar");

// Route overrides.
constexpr UInt32 kAudioSessionOverrideAudioRoute_None = 0;
constexpr UInt32 kAudioSessionOverrideAudioRoute_Speaker = fourCC("spkr");

// Route change reasons (under kAudioSession_AudioRouteChangeKey_Reason).
constexpr SInt32 kAudioSessionRouteChangeReason_Unknown = 0;
constexpr SInt32 kAudioSessionRouteChangeReason_NewDeviceAvailable = 1;
constexpr SInt32 kAudioSessionRouteChangeReason_OldDeviceUnavailable = 2;
constexpr SInt32 kAudioSessionRouteChangeReason_CategoryChange = 3;
constexpr SInt32 kAudioSessionRouteChangeReason_Override = 4;

inline constexpr const char* kAudioSession_AudioRouteChangeKey_Reason =
    "OutputDeviceDidChange_Reason";
inline constexpr const char* kAudioSession_AudioRouteChangeKey_OldRoute =
    "OutputDeviceDidChange_OldRoute";

// What a route-change listener receives: inData points to one of these.
struct AudioSessionRouteChangeDictionary {
    std::map<std::string, SInt32> numbers;    // the reason
    std::map<std::string, std::string> texts; // the old route's name

    // False when the key is missing.
    bool number(const std::string& key, SInt32* out) const;
};

// Named statuses.
constexpr OSStatus kAudioSessionNotInitialized = fourCC("!ini");
constexpr OSStatus kAudioSessionAlreadyInitialized = fourCC("init");
constexpr OSStatus kAudioSessionInitializationError = fourCC("ini?");
constexpr OSStatus kAudioSessionUnsupportedPropertyError = fourCC("pty?");
constexpr OSStatus kAudioSessionBadPropertySizeError = fourCC("!siz");
constexpr OSStatus kAudioSessionNotActiveError = fourCC("!act");
constexpr OSStatus kAudioSessionNoHardwareError = fourCC("nohw");
constexpr OSStatus kAudioSessionIncompatibleCategory = fourCC("!cat");

// Once per process (tavrel::AudioBackend::install* resets the session for tests).
OSStatus AudioSessionInitialize(tavrel::RunLoop* inRunLoop, const char* inRunLoopMode,
                                AudioSessionInterruptionListener inInterruptionListener,
                                void* inClientData);
OSStatus AudioSessionSetActive(Boolean active);
OSStatus AudioSessionGetProperty(AudioSessionPropertyID inID, UInt32* ioDataSize, void* outData);
OSStatus AudioSessionSetProperty(AudioSessionPropertyID inID, UInt32 inDataSize,
                                 const void* inData);
OSStatus AudioSessionAddPropertyListener(AudioSessionPropertyID inID,
                                         AudioSessionPropertyListener inProc, void* inClientData);
OSStatus AudioSessionRemovePropertyListenerWithUserData(AudioSessionPropertyID inID,
                                                        AudioSessionPropertyListener inProc,
                                                        void* inClientData);
