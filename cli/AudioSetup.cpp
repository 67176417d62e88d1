/*
 * Picks the audio backend for a command, then starts and activates the audio session. An --audio
 * value wins, then a non-empty TAVREL_AUDIO; otherwise ALSA is installed, and for recording its
 * capture device is the one resolved from settings.
 */
#include "AudioSetup.h"

#include "ExitStatus.h"
#include "Library.h"

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/CaptureDevices.h"
#include "platform/settingsfile/SettingsFile.h"

#include <cstdlib>

namespace tavrel::cli {

int AudioSetup::prepare(const CommandLine& line, Use use) {
    std::string error;
    bool configured = true;
    // A set but empty TAVREL_AUDIO falls through to ALSA, just as an unset one does.
    if (const auto audio = line.value("--audio")) {
        configured = AudioBackend::configure(*audio, &error);
    } else if (const char* env = std::getenv("TAVREL_AUDIO"); env != nullptr && *env != '\0') {
        configured = AudioBackend::configureFromEnvironment(&error);
    } else {
        AlsaConfig alsa;
        // Only recording reads the saved microphone; playback keeps the ALSA defaults.
        if (use == Use::Record) {
            const std::string chosen = SettingsFile::load().string(CaptureDevices::kSettingKey, "");
            std::string notice;
            alsa.captureDevice = CaptureDevices::resolve(chosen, &notice);
            if (!notice.empty())
                complain(notice);
        }
        AudioBackend::installAlsa(alsa);
    }
    // Only the two configure branches can fail here, so kUsage means a bad backend text, not a
    // device fault.
    if (!configured) {
        complain(error + " (see tavrel-cli record --help)");
        return kUsage;
    }
    // The session must be initialised before its category is set and before it is activated.
    if (AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr) != 0) {
        complain("the audio session could not start");
        return kFailed;
    }
    // Recording needs both directions, while play needs output only.
    const UInt32 category = use == Use::Record ? kAudioSessionCategory_PlayAndRecord
                                               : kAudioSessionCategory_MediaPlayback;
    AudioSessionSetProperty(kAudioSessionProperty_AudioCategory, sizeof category, &category);
    if (AudioSessionSetActive(true) != 0) {
        complain("the audio session could not start");
        return kFailed;
    }
    return kOk;
}

} // namespace tavrel::cli
