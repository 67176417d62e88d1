#pragma once

// What every screen test stands on: a temporary home, the stepped main loop, the virtual audio
// device on a stepped clock, and the store.

#include "Classes/AppGlobals.h"

#include "DataManage/GameUtils.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/device/DeviceProfile.h"
#include "platform/runloop/ManualRunLoop.h"
#include "platform/volume/SystemVolume.h"

#include <QTemporaryDir>

#include <cmath>

namespace tavrel::testing {

class AppEnvironment {
  public:
    explicit AppEnvironment(const DeviceProfile& profile = DeviceProfile::phone568h()) {
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        UserDefaults::standardUserDefaults().reload();
        DeviceProfile::setCurrent(profile);
        RunLoop::setMain(&loop);
        VirtualAudioConfig config;
        config.clock = VirtualAudioConfig::Clock::Stepped;
        device = &AudioBackend::installVirtual(config);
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
        AudioBackend::installVirtual({});
        RunLoop::setMain(nullptr);
    }

    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    // Plays the device and the main loop together.
    void run(double seconds) {
        const int steps = static_cast<int>(std::lround(seconds * 20));
        for (int i = 0; i < steps; ++i) {
            device->advanceSeconds(0.05);
            loop.advance(0.05);
        }
    }

    QTemporaryDir home;
    ManualRunLoop loop;
    VirtualAudioDevice* device = nullptr;
};

} // namespace tavrel::testing
