#pragma once

#include <string>
#include <vector>

namespace tavrel {

// One input the user can record from.
struct CaptureDevice {
    std::string name;        // the ALSA PCM name, e.g. "default" or "sysdefault:CARD=PCH"
    std::string description; // one line for people, e.g. "Built-in Audio, Analog input"
};

// The capture devices of this machine, for the choice of microphone. No Qt.
class CaptureDevices {
  public:
    // The settings key the chosen device's name is kept under (empty or unset: "default").
    static constexpr const char* kSettingKey = "microphone";
    static constexpr const char* kDefaultName = "default";

    // "default" first (it follows PipeWire or PulseAudio), then ALSA's device hints that can
    // capture, in ALSA's order, without repeats.
    static std::vector<CaptureDevice> list();

    // The device to record from for the one the user chose: the chosen name when it is listed or
    // can be opened for capture; otherwise "default", with `notice` saying in one plain sentence
    // that the chosen microphone is not available and the default input is used. An empty
    // choice is "default". `notice` is cleared when there is nothing to say.
    static std::string resolve(const std::string& chosen, std::string* notice);
};

} // namespace tavrel
