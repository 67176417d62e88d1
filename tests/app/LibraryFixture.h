#pragma once

// A running app on the virtual audio device with a stepped clock: the window, the record screen
// as root, the store in a temporary home, and helpers to file real memos and open screens.

#include "Classes/AppGlobals.h"
#include "Classes/MemoAppDelegate.h"
#include "Classes/Screens.h"
#include "Classes/VoiceMemoListViewController.h"

#include "DataManage/GameUtils.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/FileURL.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"
#include "platform/runloop/ManualRunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationWindow.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
#include "platform/volume/SystemVolume.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <vector>

namespace tavrel::testing {

class LibraryFixture {
  public:
    explicit LibraryFixture(const DeviceProfile& device = DeviceProfile::phone568h()) {
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        UserDefaults::standardUserDefaults().reload();
        DeviceProfile::setCurrent(device);
        RunLoop::setMain(&loop);
        VirtualAudioConfig config;
        config.clock = VirtualAudioConfig::Clock::Stepped;
        this->device = &AudioBackend::installVirtual(config);
        SystemVolume::shared().reset();
        gCurrentLabel.reset();
        relabelMemoIndex = 0;
        playStartSeq = 0;
        gDataManager = new GameUtils();
        window = std::make_unique<ApplicationWindow>();
        const QString board = device.idiom == UserInterfaceIdiom::Pad ? "MainStoryboard_iPad"
                              : device.screenHeightPoints * device.scale == 1136
                                  ? "MainStoryboard_568h"
                                  : "MainStoryboard";
        window->setRootViewController(
            Storyboard::storyboardWithName(board)->instantiateInitialViewController());
        app = std::make_unique<Application>(&delegate, window.get());
        window->show();
    }

    ~LibraryFixture() {
        app.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        loop.runPending();
        delete gDataManager;
        gDataManager = nullptr;
        AudioBackend::installVirtual({});
        RunLoop::setMain(nullptr);
    }

    // A real 16-bit mono CAF of `seconds` at `rate`, filed as a memo with `label`.
    std::shared_ptr<MemoCellInfo> fileMemo(const std::string& label, double seconds,
                                           double rate = 44100) {
        const int n = ++filed_;
        const std::string path =
            Folders::documentsDirectory() + "/memo" + std::to_string(n) + ".caf";
        writeCaf(path, seconds, rate);
        auto info = std::make_shared<MemoCellInfo>();
        info->setDate("2013_05_" + std::string(n < 10 ? "0" : "") + std::to_string(n));
        info->setTime("10:00:0" + std::to_string(n % 10));
        info->setMemoLabel(label);
        info->setFile(path);
        gDataManager->addCellInfo(info.get());
        return info;
    }

    static void writeCaf(const std::string& path, double seconds, double rate) {
        AudioStreamBasicDescription format{};
        format.mSampleRate = rate;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = 12;
        format.mBytesPerPacket = 2;
        format.mFramesPerPacket = 1;
        format.mBytesPerFrame = 2;
        format.mChannelsPerFrame = 1;
        format.mBitsPerChannel = 16;
        CFURLRef url = CFURLCreateWithFileSystemPath(path, kCFURLPOSIXPathStyle, false);
        AudioFileID file = nullptr;
        AudioFileCreateWithURL(url, kAudioFileCAFType, &format, kAudioFileFlags_EraseFile, &file);
        CFRelease(url);
        const auto frames = static_cast<UInt32>(std::llround(seconds * rate));
        std::vector<SInt16> samples(frames);
        for (UInt32 i = 0; i < frames; ++i)
            samples[i] = static_cast<SInt16>(3000 * std::sin(i * 0.05));
        UInt32 packets = frames;
        AudioFileWritePackets(file, false, frames * 2, nullptr, 0, &packets, samples.data());
        AudioFileClose(file);
    }

    ViewController* top() const { return window->topViewController(); }

    // Opens the memo list from the record screen, as its "Memos" button does after filing.
    VoiceMemoListViewController* openList() {
        window->rootViewController()->performSegueWithIdentifier("VoiceMemos", nullptr);
        return qobject_cast<VoiceMemoListViewController*>(top());
    }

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
    MemoAppDelegate delegate;
    std::unique_ptr<ApplicationWindow> window;
    std::unique_ptr<Application> app;

  private:
    int filed_ = 0;
};

} // namespace tavrel::testing
