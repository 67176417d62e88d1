/*
 * Keeps one output volume from 0 to 1, either in an ALSA mixer element or in memory. ensureOpen
 * chooses the backend lazily and only once until reset. Both setVolume and poll go through
 * announce, which records lastSeen_ and posts the change notification on the main run loop.
 * startWatching arms a repeating timer that polls the mixer and announces only values that differ
 * from lastSeen_, so changes made by other programs are reported as well.
 */
#include "SystemVolume.h"

#include "platform/audio/AudioBackend.h"
#include "platform/log/PlatformLog.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>

namespace tavrel {

// The default card's playback volume control.
class SystemVolume::Mixer {
  public:
    // Tries "Master", then "PCM", on the default card and keeps the first with playback volume and
    // a usable range; any ALSA failure returns null, which leaves the caller on the memory volume.
    static std::unique_ptr<Mixer> open() {
        snd_mixer_t* handle = nullptr;
        if (snd_mixer_open(&handle, 0) < 0)
            return nullptr;
        // Wrapped before attach, so every early return closes the handle through ~Mixer.
        auto mixer = std::unique_ptr<Mixer>(new Mixer(handle));
        if (snd_mixer_attach(handle, "default") < 0 ||
            snd_mixer_selem_register(handle, nullptr, nullptr) < 0 || snd_mixer_load(handle) < 0)
            return nullptr;
        for (const char* name : {"Master", "PCM"}) {
            snd_mixer_selem_id_t* id = nullptr;
            snd_mixer_selem_id_alloca(&id);
            snd_mixer_selem_id_set_index(id, 0);
            snd_mixer_selem_id_set_name(id, name);
            snd_mixer_elem_t* elem = snd_mixer_find_selem(handle, id);
            if (elem != nullptr && snd_mixer_selem_has_playback_volume(elem)) {
                mixer->elem_ = elem;
                mixer->name_ = name;
                snd_mixer_selem_get_playback_volume_range(elem, &mixer->min_, &mixer->max_);
                // A range whose max is not above min would divide by zero in volume(), so that
                // control is passed over.
                if (mixer->max_ > mixer->min_)
                    return mixer;
            }
        }
        return nullptr;
    }

    ~Mixer() { snd_mixer_close(handle_); }

    float volume() const {
        long value = min_;
        // The front-left channel stands for the whole volume; value starts at min_, so a failed
        // read yields 0.
        snd_mixer_selem_get_playback_volume(elem_, SND_MIXER_SCHN_FRONT_LEFT, &value);
        return static_cast<float>(value - min_) / static_cast<float>(max_ - min_);
    }

    void setVolume(float volume) {
        // Maps 0..1 linearly onto the control's steps: with a range of 0..87, 0.5 gives
        // lround(43.5) = 44, set on every channel.
        const long value = min_ + std::lround(volume * static_cast<double>(max_ - min_));
        snd_mixer_selem_set_playback_volume_all(elem_, value);
    }

    // Takes in changes made by other programs; true when there were any.
    bool handleEvents() { return snd_mixer_handle_events(handle_) > 0; }

    const std::string& name() const { return name_; }

  private:
    explicit Mixer(snd_mixer_t* handle) : handle_(handle) {}
    snd_mixer_t* handle_;
    snd_mixer_elem_t* elem_ = nullptr;
    long min_ = 0;
    long max_ = 0;
    std::string name_;
};

SystemVolume::SystemVolume() = default;

SystemVolume::~SystemVolume() {
    stopWatching();
}

SystemVolume& SystemVolume::shared() {
    static SystemVolume volume;
    return volume;
}

void SystemVolume::reset() {
    mixer_.reset();
    opened_ = false;
    lastSeen_ = -1.0f;
}

// opened_ is set before trying, so a failed open is not retried on each call; the memory volume
// serves until reset.
void SystemVolume::ensureOpen() {
    if (opened_)
        return;
    opened_ = true;
    if (AudioBackend::currentName() == "virtual")
        return;
    mixer_ = Mixer::open();
    if (mixer_ == nullptr)
        platformLog("No mixer on the default sound card; the volume is kept in memory");
}

std::string SystemVolume::source() {
    ensureOpen();
    return mixer_ != nullptr ? "alsa:" + mixer_->name() : "memory";
}

float SystemVolume::volume() {
    ensureOpen();
    return mixer_ != nullptr ? mixer_->volume() : memoryVolume_;
}

void SystemVolume::setVolume(float volume) {
    ensureOpen();
    // Out-of-range requests are pinned, e.g. 1.3 becomes 1.
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (mixer_ != nullptr)
        mixer_->setVolume(volume);
    else
        memoryVolume_ = volume;
    // Announces the value read back, which with a mixer is the rounded step rather than the
    // requested float.
    announce(this->volume());
}

void SystemVolume::announce(float volume) {
    // Recorded at once, so a poll before the post runs does not announce the same value again.
    lastSeen_ = volume;
    // Like the system's own, the announcement comes after the call that caused it returns.
    auto post = [volume] {
        NotificationCenter::defaultCenter().postNotification(
            Notification{kDidChangeNotification, nullptr, {{kVolumeParameter, volume}}});
    };
    if (RunLoop* loop = RunLoop::main())
        loop->post(post);
    else
        post();
}

void SystemVolume::poll() {
    if (mixer_ == nullptr)
        return;
    // Takes in pending mixer events first, so volume() reads what other programs set.
    mixer_->handleEvents();
    const float now = mixer_->volume();
    if (now != lastSeen_)
        announce(now);
}

void SystemVolume::startWatching(double intervalSeconds) {
    ensureOpen();
    RunLoop* loop = RunLoop::main();
    // A nonzero timer_ means watching is already on. Without a mixer, only setVolume changes the
    // volume, and it announces itself.
    if (timer_ != 0 || loop == nullptr || mixer_ == nullptr)
        return;
    // This sets the baseline, so the first poll stays quiet unless the volume actually moved.
    lastSeen_ = mixer_->volume();
    timer_ = loop->addTimer(intervalSeconds, true, [this] { poll(); });
}

void SystemVolume::stopWatching() {
    if (timer_ != 0 && RunLoop::main() != nullptr)
        RunLoop::main()->cancelTimer(timer_);
    timer_ = 0;
}

} // namespace tavrel
