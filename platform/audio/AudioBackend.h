#pragma once

// Chooses the backend behind the audio session, queues and the system volume.
//
// Text form (the app's --audio option, or the TAVREL_AUDIO environment variable):
//   alsa                      ALSA: capture and playback on the PCM "default"
//   alsa:device=NAME          ALSA on another PCM for both directions
//   alsa:capture=NAME,playback=NAME
//   alsa:rate=48000,channels=1  report these as the hardware values (ALSA converts)
//   virtual                   the virtual device with its defaults (44100 Hz mono tone)
//   virtual:KEY=VALUE,...     see VirtualAudioConfig.h, e.g.
//       virtual:rate=48000,channels=2,input=tone:440
//       virtual:input=file:/path/to/input.wav
//       virtual:rate=44100,output=file:/tmp/out.caf
// With nothing installed, the first audio call installs what TAVREL_AUDIO says, else ALSA.

#include "platform/audio/VirtualAudioConfig.h"

#include <string>

namespace tavrel {

class VirtualAudioDevice;

struct AlsaConfig {
    std::string captureDevice = "default";
    std::string playbackDevice = "default";
    double rate = 0;       // hardware rate to report; 0: the capture device's own
    unsigned channels = 0; // input channels to report; 0: the capture device's own
    // Capture hands no more than this many frames to queues, like a device that has run dry
    // (benchmarks on the null device); 0: no limit.
    unsigned long long captureFrameLimit = 0;
};

class AudioBackend {
  public:
    // Parses and installs; false (and *error set) for a text it cannot use.
    static bool configure(const std::string& text, std::string* error = nullptr);
    // Installs what TAVREL_AUDIO says; true when it is unset (nothing to do).
    static bool configureFromEnvironment(std::string* error = nullptr);

    // Parse only (for option checking); false on error. `options` is the part after
    // "virtual:" or "alsa:".
    static bool parseVirtual(const std::string& options, VirtualAudioConfig* out,
                             std::string* error);
    static bool parseAlsa(const std::string& options, AlsaConfig* out, std::string* error);

    // Installing replaces the backend and resets the audio session (listeners, category,
    // active state). Existing queues must be disposed before.
    static void installAlsa(const AlsaConfig& config = {});
    static VirtualAudioDevice& installVirtual(const VirtualAudioConfig& config = {});

    // The ALSA backend records from `name` from the next take on (the session and its listeners
    // stay); false when another backend is installed, or none.
    static bool setCaptureDevice(const std::string& name);
    // The ALSA capture PCM; "" unless the ALSA backend is installed.
    static std::string captureDevice();

    // Null unless the virtual backend is installed.
    static VirtualAudioDevice* virtualDevice();

    // "alsa", "virtual" or "" when none is installed yet.
    static std::string currentName();
};

} // namespace tavrel
