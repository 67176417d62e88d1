#include "AppGlobals.h"
#include "BenchmarkRun.h"
#include "MemoAppDelegate.h"
#include "RecordViewController.h"
#include "Screens.h"
#include "TimeSettingViewController.h"
#include "Tour.h"

#include "platform/audio/AudioBackend.h"
#include "platform/audio/CaptureDevices.h"
#include "platform/bundle/Bundle.h"
#include "platform/device/DeviceProfile.h"
#include "platform/files/DataFolderLock.h"
#include "platform/files/Folders.h"
#include "platform/log/PlatformLog.h"
#include "platform/qtrunloop/QtRunLoop.h"
#include "platform/rating/RatingPrompt.h"
#include "platform/reachability/Reachability.h"
#include "platform/runloop/BackgroundWork.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationWindow.h"
#include "platform/ui/Button.h"
#include "platform/ui/InstanceChannel.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

using namespace tavrel;

namespace {

QString mainStoryboardName() {
    const Bundle& bundle = Bundle::mainBundle();
    if (DeviceProfile::current().idiom == UserInterfaceIdiom::Pad) {
        const QString pad =
            bundle.objectForInfoDictionaryKey("UIMainStoryboardFile~ipad").toString();
        if (!pad.isEmpty())
            return pad;
    }
    return bundle.objectForInfoDictionaryKey("UIMainStoryboardFile").toString();
}

// One running app per user and data folder: a socket in the user's runtime folder, or, without
// one, in the temporary folder under the user's id (not a name the environment may lack).
QString instanceName() {
    const QByteArray key = QByteArray::fromStdString(Folders::dataHome());
    const QString name =
        QString("tavrel-%1-%2")
            .arg(::getuid())
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(12)));
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime + "/" + name;
    return name;
}

// How long a later launch waits for the running app to take its message.
constexpr int kInstanceAnswerMs = 2500;

// Takes the data folder's lock; nothing when it is ours. Otherwise this launch ends with the
// status returned: 0 when the holder took the message after all (an app still starting holds
// the lock a moment before it listens for other launches), else 1 with a clear word on who
// holds it.
std::optional<int> takeDataFolder(DataFolderLock& lock, InstanceChannel& channel,
                                  const QString& message) {
    switch (lock.acquire()) {
    case DataFolderLock::Result::Acquired:
        return std::nullopt;
    case DataFolderLock::Result::Failed:
        std::fprintf(stderr, "tavrel: %s\n", lock.error().c_str());
        return 1;
    case DataFolderLock::Result::Busy:
        break;
    }
    // Bounded: a running app answers at once; one still starting listens within moments.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kInstanceAnswerMs) {
        const int left = std::max<int>(100, kInstanceAnswerMs - int(waited.elapsed()));
        if (channel.sendToRunningInstance(message, left))
            return 0;
        // An app that was just quitting has let go by now.
        if (lock.acquire() == DataFolderLock::Result::Acquired)
            return std::nullopt;
        QThread::msleep(100);
    }
    const std::string holder = lock.holder() > 0 ? "process " + std::to_string(lock.holder())
                                                 : std::string("another process");
    std::fprintf(stderr,
                 "tavrel: the data folder %s is in use by %s, which does not answer; quit it "
                 "and try again\n",
                 Folders::dataHome().c_str(), holder.c_str());
    return 1;
}

struct ScriptStep {
    int ms; // after launch
    std::function<void()> run;
};

void runScriptFrom(std::shared_ptr<const std::vector<ScriptStep>> steps, std::size_t i,
                   int previousMs, QObject* context) {
    if (i >= steps->size())
        return;
    const int gap = std::max(0, (*steps)[i].ms - previousMs);
    // Precise: Qt's default coarse timer lets a gap of seconds drift by up to 5 %.
    QTimer::singleShot(gap, Qt::PreciseTimer, context, [steps, i, context] {
        (*steps)[i].run();
        runScriptFrom(steps, i + 1, (*steps)[i].ms, context);
    });
}

// Presses the record button, and closes the window, at the given times after launch, as a
// person would. Each step waits its gap after the one before it has run, so a launch or a press
// that runs late (a busy machine) does not shorten a take or a pause.
void scriptPresses(const QString& pressTimes, int closeAfter, MemoAppDelegate* delegate,
                   ApplicationWindow* window) {
    std::vector<ScriptStep> steps;
    int count = 0;
    for (const QString& ms : pressTimes.split(',', Qt::SkipEmptyParts)) {
        steps.push_back({ms.toInt(), [delegate, n = ++count] {
                             RecordViewController* record = delegate->viewController;
                             Button* button = record != nullptr ? record->btnRecord() : nullptr;
                             if (button == nullptr || !button->isEnabled()) {
                                 std::printf("record-button-unavailable %d\n", n);
                             } else {
                                 button->click();
                                 std::printf("record-pressed %d\n", n);
                             }
                             std::fflush(stdout);
                         }});
    }
    if (closeAfter >= 0)
        steps.push_back({closeAfter, [window] { window->close(); }});
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ScriptStep& a, const ScriptStep& b) { return a.ms < b.ms; });
    runScriptFrom(std::make_shared<const std::vector<ScriptStep>>(std::move(steps)), 0, 0,
                  delegate);
}

} // namespace

int main(int argc, char* argv[]) {
    // The meter's GL frames are tiny: llvmpipe drawing them on the calling thread costs less than
    // handing them to worker threads. Set before any thread starts; a user's own choice stays.
    ::setenv("LP_NUM_THREADS", "0", 0);
    QCoreApplication::setApplicationName("Tavrel");
    QCoreApplication::setApplicationVersion(TAVREL_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription("Tavrel voice memos");
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption deviceOption("device", "Device to behave as: phone, phone-568h or tablet.",
                                    "name", "phone-568h");
    QCommandLineOption systemOption("system-version", "System version the app sees.", "version");
    QCommandLineOption screenshotOption(
        "screenshot", "Save a picture of the window to <file> once it is shown, then quit.",
        "file");
    QCommandLineOption quitOption("quit-after", "Quit after <ms> milliseconds.", "ms");
    QCommandLineOption audioOption(
        "audio",
        "Audio backend: alsa[:device=NAME] or virtual[:rate=R,channels=C,input=tone:HZ|"
        "silence|file:PATH]. Default: $TAVREL_AUDIO, else alsa.",
        "backend");
    QCommandLineOption tourOption(
        "tour", "Walk through every screen, save a picture of each to <folder>, then quit.",
        "folder");
    QCommandLineOption firstFrameOption("bench-first-frame",
                                        "Print the time of the first shown frame.");
    QCommandLineOption recordOption("bench-record",
                                    "Record for <seconds>, print the CPU share, quit.", "seconds");
    QCommandLineOption listOption("bench-memo-list",
                                  "Open the memo list, print its first-frame time, quit.");
    QCommandLineOption memoryOption(
        "bench-memory",
        "Print the resident memory at idle, then record for <seconds> and print it "
        "after the first minute and at the end, quit.",
        "seconds");
    QCommandLineOption pressOption(
        "press-record",
        "Press the record button <ms> milliseconds after launch (a list presses it again: pause, "
        "resume; a late press keeps the gaps after it); prints \"record-pressed N\" for each "
        "press.",
        "ms[,ms...]");
    QCommandLineOption closeOption("close-after", "Close the window after <ms> milliseconds.",
                                   "ms");
    QCommandLineOption networkOption(
        "network",
        "Take the network to be wifi, cellular or none (backups run only on Wi-Fi) instead of "
        "asking NetworkManager or the kernel.",
        "state");
    // Switches for benchmarks and tests work as ever but stay out of a user's --help.
    for (QCommandLineOption* developerOnly :
         {&firstFrameOption, &recordOption, &listOption, &memoryOption, &pressOption, &closeOption})
        developerOnly->setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({deviceOption, systemOption, screenshotOption, quitOption, audioOption,
                       tourOption, firstFrameOption, recordOption, listOption, memoryOption,
                       pressOption, closeOption, networkOption});
    parser.addPositionalArgument("url", "A URL for the app to open.", "[url]");
    // --help and --version are answered without a display, so they work on a console and over
    // ssh (the answer ends the process).
    const auto answersOnly = [](const char* word) {
        return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 ||
               std::strcmp(word, "-?") == 0 || std::strcmp(word, "--help-all") == 0 ||
               std::strcmp(word, "--version") == 0 || std::strcmp(word, "-v") == 0;
    };
    if (std::any_of(argv + 1, argv + argc, answersOnly)) {
        QCoreApplication console(argc, argv);
        parser.process(console);
    }
    // Wrong options and values are named before a display is opened, so they are told on a
    // console too, not lost in a failure to reach the display.
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(words)) {
        std::fprintf(stderr, "tavrel: %s\nTry 'tavrel --help'.\n", qPrintable(parser.errorText()));
        return 2;
    }
    const auto device = DeviceProfile::named(parser.value(deviceOption).toStdString());
    if (!device) {
        std::fprintf(stderr, "tavrel: unknown device \"%s\" (phone, phone-568h or tablet)\n",
                     qPrintable(parser.value(deviceOption)));
        return 2;
    }
    DeviceProfile profile = *device;
    if (parser.isSet(systemOption))
        profile.systemVersion = parser.value(systemOption).toStdString();
    DeviceProfile::setCurrent(profile);
    if (parser.isSet(networkOption)) {
        const std::optional<NetworkStatus> network =
            Reachability::parseStatus(parser.value(networkOption).toStdString());
        if (!network) {
            std::fprintf(stderr, "tavrel: unknown network \"%s\" (wifi, cellular or none)\n",
                         qPrintable(parser.value(networkOption)));
            return 2;
        }
        Reachability::forceStatus(network);
    }

    QApplication qtApp(argc, argv);
    // Window managers and docks match the window to its desktop entry (and icon) by this.
    QGuiApplication::setDesktopFileName(TAVREL_APP_ID);
    parser.process(qtApp);
    Folders::locateResourcesNear(QCoreApplication::applicationDirPath().toStdString());

    const QStringList positional = parser.positionalArguments();
    const QUrl launchURL = positional.isEmpty() ? QUrl() : QUrl(positional.first());

    // A later launch hands its URL, or nothing but itself, to the running app, which comes to
    // the front; then it is done.
    // Whatever started it, only one process writes a library. The lock outlives the channel,
    // so an app on its way out never takes a launch's message.
    DataFolderLock folderLock(Folders::dataHome());
    InstanceChannel channel(instanceName());
    const QString message =
        launchURL.isValid() && !launchURL.isEmpty() ? launchURL.toString() : QString();
    if (channel.sendToRunningInstance(message))
        return 0;
    if (const std::optional<int> status = takeDataFolder(folderLock, channel, message))
        return *status;
    QPointer<Application> running;
    channel.listen([&running](const QString& received) {
        if (running == nullptr)
            return;
        if (!received.isEmpty()) {
            running->openURL(QUrl(received));
            return;
        }
        platformLog("Another launch: bringing the window to the front");
        running->bringToFront();
    });
    QObject::connect(&qtApp, &QCoreApplication::aboutToQuit, &channel,
                     [&channel] { channel.stopListening(); });

    QtRunLoop runLoop;
    RunLoop::setMain(&runLoop);
    // Declared after the loop and before every screen: the screens go first, and they may use
    // the main loop up to their last moment.
    struct MainLoopSlot {
        ~MainLoopSlot() { RunLoop::setMain(nullptr); }
    } mainLoopSlot;

    // --audio, else $TAVREL_AUDIO, else ALSA on the microphone chosen in the settings.
    std::string audioError, microphoneNotice;
    bool audioOk = true;
    if (parser.isSet(audioOption)) {
        audioOk = AudioBackend::configure(parser.value(audioOption).toStdString(), &audioError);
    } else if (!qEnvironmentVariable("TAVREL_AUDIO").isEmpty()) {
        audioOk = AudioBackend::configureFromEnvironment(&audioError);
    } else {
        AlsaConfig alsa;
        alsa.captureDevice =
            CaptureDevices::resolve(TimeSettingViewController::getMicrophone(), &microphoneNotice);
        AudioBackend::installAlsa(alsa);
        gMicrophoneFollowsSetting = true;
        if (!microphoneNotice.empty())
            platformLog("%s", microphoneNotice.c_str());
    }
    if (!audioOk) {
        std::fprintf(stderr, "tavrel: %s\n", audioError.c_str());
        return 2;
    }

    MemoAppDelegate::initialize();
    registerScreens();

    ApplicationWindow window;
    const QString storyboardName = mainStoryboardName();
    Storyboard* storyboard = Storyboard::storyboardWithName(storyboardName);
    if (storyboard == nullptr) {
        std::fprintf(stderr, "tavrel: the storyboard \"%s\" is missing from %s\n",
                     qPrintable(storyboardName), Folders::resourcesDirectory().c_str());
        return 1;
    }
    window.setRootViewController(storyboard->instantiateInitialViewController());

    MemoAppDelegate delegate;
    Application application(&delegate, &window);
    application.installQuitSignalHandlers();
    running = &application;

    QVariantMap launchOptions;
    if (!launchURL.isEmpty())
        launchOptions.insert(kLaunchOptionsURLKey, launchURL);
    BenchmarkRun bench(&window);
    if (parser.isSet(firstFrameOption))
        bench.reportFirstFrame();
    try {
        application.launch(launchOptions);
    } catch (const MemoAppDelegate::DatabaseCannotOpen&) {
        return 1; // told already; the lock and the socket go with this return
    }
    if (!microphoneNotice.empty())
        delegate.showNoticeOnRecordScreen(microphoneNotice);
    if (parser.isSet(recordOption))
        bench.recordFor(parser.value(recordOption).toDouble());
    if (parser.isSet(listOption))
        bench.openMemoList();
    if (parser.isSet(memoryOption))
        bench.measureMemory(parser.value(memoryOption).toDouble());
    RatingPrompt::sharedInstance().logUse();
    QObject::connect(&application, &Application::willEnterForeground, &application,
                     [] { RatingPrompt::sharedInstance().logUse(); });

    if (parser.isSet(screenshotOption)) {
        const QString file = parser.value(screenshotOption);
        QTimer::singleShot(300, &application, [&window, &application, file] {
            window.grabScreen().save(file);
            application.terminate();
        });
    }
    std::unique_ptr<Tour> tour;
    if (parser.isSet(tourOption)) {
        tour = std::make_unique<Tour>(&window, parser.value(tourOption));
        tour->start();
    }
    if (parser.isSet(quitOption))
        QTimer::singleShot(parser.value(quitOption).toInt(), Qt::PreciseTimer, &application,
                           [&application] { application.terminate(); });
    if (parser.isSet(pressOption) || parser.isSet(closeOption))
        scriptPresses(parser.value(pressOption),
                      parser.isSet(closeOption) ? parser.value(closeOption).toInt() : -1, &delegate,
                      &window);

    const int status = QApplication::exec();
    // Work still under way (a restore's fetch, a mail, a listing) is stopped and joined while
    // the main loop it reports to still exists.
    if (!BackgroundWork::finishAll(5.0))
        platformLog("Some background work did not stop in time");
    return status;
}
