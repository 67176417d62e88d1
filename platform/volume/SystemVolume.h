#pragma once

#include <memory>
#include <string>

namespace tavrel {

// The system's output volume, 0 to 1. On ALSA it is the default card's "Master" control (else
// "PCM"); on the virtual backend, or where no mixer opens, a volume kept in memory. Every change,
// ours or another program's, is announced on the main thread as the notification below.
class SystemVolume {
  public:
    static constexpr const char* kDidChangeNotification =
        "AVSystemController_SystemVolumeDidChangeNotification";
    // User info key: the new volume as a float, 0 to 1.
    static constexpr const char* kVolumeParameter =
        "AVSystemController_AudioVolumeNotificationParameter";

    static SystemVolume& shared();

    float volume();
    // Applies the volume; the notification that follows carries what the system applied.
    void setVolume(float volume);

    // Watches for changes made elsewhere (main thread; polls the mixer from the run loop).
    void startWatching(double intervalSeconds = 0.25);
    void stopWatching();

    // "alsa:Master", "alsa:PCM" or "memory".
    std::string source();

    // Drops the mixer so the next call picks the backend afresh (after the audio backend changed).
    void reset();

    ~SystemVolume();

  private:
    SystemVolume();
    void ensureOpen();
    void announce(float volume);
    void poll();

    class Mixer;
    std::unique_ptr<Mixer> mixer_;
    bool opened_ = false;
    float memoryVolume_ = 1.0f;
    float lastSeen_ = -1.0f;
    unsigned long long timer_ = 0;
};

} // namespace tavrel
