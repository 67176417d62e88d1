#pragma once

// A running app on top of the test environment: the window with the record screen as root, and
// helpers to file real memos and open screens.

#include "AppEnvironment.h"

#include "Classes/MemoAppDelegate.h"
#include "Classes/Screens.h"
#include "Classes/VoiceMemoListViewController.h"

#include "platform/audio/AudioFile.h"
#include "platform/audio/FileURL.h"
#include "platform/audio/LinearPCM.h"
#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationWindow.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"

#include <QCoreApplication>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

namespace tavrel::testing {

class LibraryFixture : public AppEnvironment {
  public:
    explicit LibraryFixture(const DeviceProfile& device = DeviceProfile::phone568h())
        : AppEnvironment(device) {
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
    }

    // A real 16-bit mono CAF of `seconds` at `rate`, filed as a memo with `label`.
    std::shared_ptr<MemoCellInfo> fileMemo(const std::string& label, double seconds,
                                           double rate = 44100) {
        const std::string path = nextMemoPath();
        writeCaf(path, seconds, rate);
        return fileAsMemo(label, path);
    }

    // Where the next memo's file goes, for a test that writes it another way.
    std::string nextMemoPath() const {
        return Folders::documentsDirectory() + "/memo" + std::to_string(filed_ + 1) + ".caf";
    }

    // Files the file at `path` (written at nextMemoPath()) as a memo with `label`.
    std::shared_ptr<MemoCellInfo> fileAsMemo(const std::string& label, const std::string& path) {
        const int n = ++filed_;
        auto info = std::make_shared<MemoCellInfo>();
        info->setDate("2013_05_" + std::string(n < 10 ? "0" : "") + std::to_string(n));
        info->setTime("10:00:0" + std::to_string(n % 10));
        info->setMemoLabel(label);
        info->setFile(path);
        gDataManager->addCellInfo(info.get());
        return info;
    }

    static void writeCaf(const std::string& path, double seconds, double rate) {
        const AudioStreamBasicDescription format =
            tavrel::LinearPCM::describe(rate, 1, 16, false, false);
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

    MemoAppDelegate delegate;
    std::unique_ptr<ApplicationWindow> window;
    std::unique_ptr<Application> app;

  private:
    int filed_ = 0;
};

// Labels typed with markup in them: each must show exactly as typed, never rendered.
inline void addTypedMarkupRows() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("bold tag") << "<b>Work</b>";
    QTest::newRow("line break") << "<br>";
    QTest::newRow("apostrophe") << "Tom's";
    QTest::newRow("local image") << "<img src=/etc/passwd>";
}

} // namespace tavrel::testing
