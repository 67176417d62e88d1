#include "CaptureDevices.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace tavrel {

namespace {

// libasound reports every failed open on stderr; a missing device is an ordinary answer here.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

std::string takeHint(void* hint, const char* id) {
    char* value = snd_device_name_get_hint(hint, id);
    if (value == nullptr)
        return {};
    std::string text = value;
    std::free(value);
    return text;
}

// ALSA's descriptions are two lines (card, then device); one line for a menu.
std::string oneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += ", ";
        else
            out += c;
    }
    return out;
}

bool opensForCapture(const std::string& name) {
    snd_lib_error_set_handler(quietAlsa);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) != 0)
        return false;
    snd_pcm_close(pcm);
    return true;
}

} // namespace

std::vector<CaptureDevice> CaptureDevices::list() {
    std::vector<CaptureDevice> devices{{kDefaultName, "Default input"}};
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) != 0 || hints == nullptr)
        return devices;
    for (void** hint = hints; *hint != nullptr; ++hint) {
        std::string name = takeHint(*hint, "NAME");
        std::string io = takeHint(*hint, "IOID");
        // No IOID: both directions.
        if (name.empty() || name == "null" || (!io.empty() && io != "Input"))
            continue;
        bool seen = false;
        for (const CaptureDevice& d : devices)
            seen = seen || d.name == name;
        if (seen)
            continue;
        std::string description = oneLine(takeHint(*hint, "DESC"));
        if (name == kDefaultName) {
            if (!description.empty())
                devices.front().description = description;
            continue;
        }
        devices.push_back({name, description.empty() ? name : description});
    }
    snd_device_name_free_hint(hints);
    return devices;
}

std::string CaptureDevices::resolve(const std::string& chosen, std::string* notice) {
    if (notice)
        notice->clear();
    if (chosen.empty() || chosen == kDefaultName)
        return kDefaultName;
    for (const CaptureDevice& d : list())
        if (d.name == chosen)
            return chosen;
    // Not among the hints, e.g. a PCM of the user's own asoundrc.
    if (opensForCapture(chosen))
        return chosen;
    if (notice)
        *notice =
            "The microphone \"" + chosen + "\" is not available; recording from the default input.";
    return kDefaultName;
}

} // namespace tavrel
