#include "AudioSessionObject.h"

#include "platform/audio/AudioSession.h"
#include "platform/audio/FormatStatus.h"

namespace tavrel {

namespace {
bool report(OSStatus status, std::string* error) {
    if (status == 0)
        return true;
    if (error != nullptr) {
        char text[20];
        *error = formatStatus(text, status);
    }
    return false;
}
} // namespace

AudioSessionObject& AudioSessionObject::sharedInstance() {
    static AudioSessionObject session;
    return session;
}

bool AudioSessionObject::setCategory(const std::string& category, std::string* error) {
    if (category != kCategoryPlayAndRecord)
        return report(kAudioSessionUnsupportedPropertyError, error);
    const UInt32 value = kAudioSessionCategory_PlayAndRecord;
    return report(
        AudioSessionSetProperty(kAudioSessionProperty_AudioCategory, sizeof(value), &value), error);
}

bool AudioSessionObject::setActive(bool active, std::string* error) {
    return report(AudioSessionSetActive(active), error);
}

} // namespace tavrel
