#pragma once

#include <string>
#include <vector>

namespace tavrel {

// One input the user can record from.
struct CaptureDevice {
    std::string name;        // the ALSA PCM name, e.g. "default" or "plughw:CARD=PCH,DEV=0"
    std::string description; // one line for people, e.g. "HDA Intel PCH — ALC3246 Analog"
};

// The capture devices of this machine, for the choice of microphone. No Qt.
class CaptureDevices {
  public:
    // The settings key the chosen device's name is kept under (empty or unset: "default").
    static constexpr const char* kSettingKey = "microphone";
    static constexpr const char* kDefaultName = "default";

    // What a person calls a microphone: "default" first (it follows PipeWire or PulseAudio),
    // then each sound card's capture device by its card and device names, the sound server's
    // sources when one runs (through ALSA's "pulse" PCM; monitors of outputs left out), and the
    // PCMs the user's own ALSA configuration defines that open for capture. With `allAlsa`, every
    // other PCM ALSA names that may capture follows (plug-ins, a card's other views), in ALSA's
    // order. No device twice.
    static std::vector<CaptureDevice> list(bool allAlsa = false);

    // The device to record from for the one the user chose: the chosen name when it is listed
    // (among all ALSA devices) or can be opened for capture; otherwise "default", with `notice`
    // saying in one plain sentence that the chosen microphone is not available and the default
    // input is used. An empty choice is "default". `notice` is cleared when there is nothing to
    // say.
    static std::string resolve(const std::string& chosen, std::string* notice);

    // The ALSA PCM name that records from the sound server's source `source`.
    static std::string serverSourceName(const std::string& source);
};

} // namespace tavrel
