// The audio session calls, over AudioSessionCore.
#include "platform/audio/AudioSession.h"

#include "platform/audio/AudioSessionCore.h"

using tavrel::AudioSessionCore;

// Looks the key up in numbers only, never in texts, and a null out still reports whether the key
// is there. Example: for a category-change dictionary,
// number(kAudioSession_AudioRouteChangeKey_Reason, &r) returns true with r = 3.
bool AudioSessionRouteChangeDictionary::number(const std::string& key, SInt32* out) const {
    auto it = numbers.find(key);
    if (it == numbers.end())
        return false;
    if (out)
        *out = it->second;
    return true;
}

// The run loop mode is ignored; the run loop and the interruption listener go to the one
// process-wide session, which refuses a second initialization.
OSStatus AudioSessionInitialize(tavrel::RunLoop* inRunLoop, const char* inRunLoopMode,
                                AudioSessionInterruptionListener inInterruptionListener,
                                void* inClientData) {
    (void)inRunLoopMode;
    return AudioSessionCore::shared().initialize(inRunLoop, inInterruptionListener, inClientData);
}

// Any nonzero Boolean counts as active.
OSStatus AudioSessionSetActive(Boolean active) {
    return AudioSessionCore::shared().setActive(active != 0);
}

// This and the calls below pass their arguments unchanged to the shared session.
OSStatus AudioSessionGetProperty(AudioSessionPropertyID inID, UInt32* ioDataSize, void* outData) {
    return AudioSessionCore::shared().getProperty(inID, ioDataSize, outData);
}

OSStatus AudioSessionSetProperty(AudioSessionPropertyID inID, UInt32 inDataSize,
                                 const void* inData) {
    return AudioSessionCore::shared().setProperty(inID, inDataSize, inData);
}

OSStatus AudioSessionAddPropertyListener(AudioSessionPropertyID inID,
                                         AudioSessionPropertyListener inProc, void* inClientData) {
    return AudioSessionCore::shared().addListener(inID, inProc, inClientData);
}

OSStatus AudioSessionRemovePropertyListenerWithUserData(AudioSessionPropertyID inID,
                                                        AudioSessionPropertyListener inProc,
                                                        void* inClientData) {
    return AudioSessionCore::shared().removeListener(inID, inProc, inClientData);
}
