#pragma once

// What every screen test stands on: a temporary home, the stepped main loop, the virtual audio
// device on a stepped clock, and the store.

#include "Classes/AppGlobals.h"
#include "SteppedAudio.h"
#include "TestHome.h"

#include "DataManage/GameUtils.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/device/DeviceProfile.h"
#include "platform/volume/SystemVolume.h"

#include <QString>

namespace tavrel::testing {

class AppEnvironment {
  public:
    explicit AppEnvironment(const DeviceProfile& profile = DeviceProfile::phone568h()) {
        UserDefaults::standardUserDefaults().reload();
        DeviceProfile::setCurrent(profile);
        device = &audio.install({});
        SystemVolume::shared().reset();
        gCurrentLabel.reset();
        relabelMemoIndex = 0;
        playStartSeq = 0;
        gDataManager = new GameUtils();
    }

    ~AppEnvironment() {
        loop.runPending();
        delete gDataManager;
        gDataManager = nullptr;
    }

    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    // Plays the device and the main loop together.
    void run(double seconds) { audio.run(seconds); }

    QString homePath() const { return QString::fromStdString(home.path()); }

    TestHome home; // first: everything below lives in it
    SteppedAudio audio;
    ManualRunLoop& loop = audio.loop;
    VirtualAudioDevice* device = nullptr;
};

} // namespace tavrel::testing
