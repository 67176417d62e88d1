/*
 * Tests the app shell two ways: in the test process, where LaunchedApp builds the window, an
 * observing delegate and the Application the way main() does, with XDG folders pointed into a
 * temporary home, and each case calls launch() and checks the storyboard, URL handling, alerts,
 * background state and the rating prompt; and as the real binary under QProcess, for command-line
 * handling with no display and for quitting on SIGTERM. killedTake() runs the real binary once,
 * kills it while recording and keeps the file's bytes as a fixture for the recovery cases.
 * cleanup() dismisses leftover alerts and resets the shared rating prompt so one case's state does
 * not reach the next. The globals gDataManager and gNetworkRequestCount are shared by every
 * in-process case.
 */
#include "Classes/AppGlobals.h"
#include "Classes/MemoAppDelegate.h"
#include "Classes/RecordViewController.h"
#include "Classes/Screens.h"
#include "Classes/TakeRecovery.h"
#include "backup/BackupLoop.h"

#include "AppProcess.h"

#include "DataManage/GameUtils.h"
#include "DataManage/RecordLists.h"
#include "platform/audio/CaptureDevices.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"
#include "platform/rating/RatingPrompt.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationWindow.h"
#include "platform/ui/Storyboard.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace tavrel;

// The app's delegate, noting the URLs that reach its handlers.
struct ObservedDelegate : MemoAppDelegate {
    // Records the URL, then defers to the app's own handler, so the app behaves as usual and the
    // test can count how often each path saw the URL.
    bool handleOpenURL(Application* application, const QUrl& url) override {
        handled << url;
        return MemoAppDelegate::handleOpenURL(application, url);
    }
    // Same as above for the platform's path: the URL is noted before the app's own handling runs.
    bool openURL(Application* application, const QUrl& url, const QString& source,
                 const QVariant& annotation) override {
        opened << url;
        return MemoAppDelegate::openURL(application, url, source, annotation);
    }
    QList<QUrl> handled; // by the delegate's own launch
    QList<QUrl> opened;  // by the platform
};

// One launched app, as main() puts it together, with its own data folders.
struct LaunchedApp {
    // The XDG variables are set in the body, after the members are built but before any launch()
    // call, so the folders the app resolves at launch fall inside this object's temporary home.
    explicit LaunchedApp(const DeviceProfile& device) {
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        // The device must be current before the storyboard is chosen; only pad or not is decided
        // here, and launch() may swap the board afterwards (a 568 pt phone at scale 2 ends on the
        // 568h board).
        DeviceProfile::setCurrent(device);
        const QString board =
            device.idiom == UserInterfaceIdiom::Pad ? "MainStoryboard_iPad" : "MainStoryboard";
        window.setRootViewController(
            Storyboard::storyboardWithName(board)->instantiateInitialViewController());
    }
    // launch() creates the global gDataManager; deleting it and nulling the pointer lets the next
    // case's launch start from none.
    ~LaunchedApp() {
        delete gDataManager;
        gDataManager = nullptr;
    }
    QString rootStoryboard() const { return window.rootViewController()->storyboard()->name(); }

    // Declaration order matters: app takes pointers to delegate and window, so both are built
    // before it and, in reverse order, destroyed after it.
    QTemporaryDir home;
    ApplicationWindow window;
    ObservedDelegate delegate;
    Application app{&delegate, &window};
};

// A take left by an app killed while recording, from the real binary (made once).
const QByteArray& killedTake() {
    // A function-local static, so the lambda runs on the first call only; an empty result from a
    // failed run is kept as well, which callers check with isEmpty().
    static const QByteArray take = [] {
        QTemporaryDir home;
        tavrel::testing::AppProcess app(home.path(), {"--press-record", "300"});
        if (!app.waitForOutput("record-pressed 1"))
            return QByteArray();
        QElapsedTimer waited;
        waited.start();
        // Polls every 20 ms until the file holds at least 1.0 s of audio, giving up after 10 s, so
        // the take is never killed before it has content.
        while (app.takeSecondsNow() < 1.0 && waited.elapsed() < 10000)
            QTest::qWait(20);
        // SIGKILL gives the app no chance to finish the file, leaving the take exactly as a crash
        // would.
        app.signal(SIGKILL);
        app.process.waitForFinished(10000);
        QFile file(app.takePath());
        // The bytes are read before the lambda returns, since the temporary home and the file in
        // it are removed when `home` goes out of scope.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return take;
}

// A file that cannot be opened yields an empty array, so a missing file compares equal to an empty
// expected content.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AppShellTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before all cases: the app's resources come from the build tree, and the screens
    // are registered before any storyboard is instantiated.
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
    }

    // A failed case leaves no alert, waiting or shown, to the next.
    void cleanup() {
        // The list is fetched again on each pass because a dismissal changes it; the bound of 8
        // keeps the loop finite if a dismissal does not remove an alert.
        for (int i = 0; i < 8 && !AlertView::visibleAlerts().isEmpty(); ++i)
            AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0);
        RatingPrompt::sharedInstance().reset();
        // Dismissed alerts are deleted later; flushing deferred deletes here destroys them before
        // the next case looks for alerts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void storyboardFollowsScreenPixels_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<double>("heightPoints");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("storyboard");
        // The board follows pixels, not points: 480 pt × 2 = 960 px gives the plain board, 568 × 2
        // = 1136 px the 568h board, 568 × 1 = 568 px the plain board again, and a tablet keeps the
        // iPad board at any size.
        QTest::newRow("960 px phone") << "phone" << 480.0 << 2.0 << "MainStoryboard";
        QTest::newRow("1136 px phone") << "phone-568h" << 568.0 << 2.0 << "MainStoryboard_568h";
        QTest::newRow("568 pt at scale 1") << "phone-568h" << 568.0 << 1.0 << "MainStoryboard";
        QTest::newRow("tablet keeps its own") << "tablet" << 1024.0 << 1.0 << "MainStoryboard_iPad";
    }

    void storyboardFollowsScreenPixels() {
        QFETCH(QString, device);
        QFETCH(double, heightPoints);
        QFETCH(double, scale);
        QFETCH(QString, storyboard);
        // The named profile is dereferenced unchecked, so each name in the data must be a known
        // device; height and scale are then overridden on a copy.
        DeviceProfile profile = *DeviceProfile::named(device.toStdString());
        profile.screenHeightPoints = heightPoints;
        profile.scale = scale;
        LaunchedApp launched(profile);
        QVERIFY(launched.app.launch({}));
        QCOMPARE(launched.rootStoryboard(), storyboard);
        QVERIFY(gDataManager != nullptr);
        // After launch the delegate's view controller is the window's root, and the root is a
        // RecordViewController.
        QCOMPARE(launched.delegate.viewController.data(),
                 qobject_cast<RecordViewController*>(launched.window.rootViewController()));
        // Launch creates the memo database in the documents folder of the temporary home.
        QVERIFY(
            QFile::exists(QString::fromStdString(Folders::documentsDirectory()) + "/datas.sqlite"));
    }

    // Up to system version 3 the delegate takes the launch URL itself and ends the launch early;
    // later systems go through the whole launch and then hand the URL to the incoming-URL
    // handler. The version's first piece counts as far as it is a number.
    void launchUrlReachesTheHandlersOnce_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("storyboard");
        QTest::addColumn<int>("handedOver");
        // The first piece "3" takes the early path: launch returns false, the board picked at
        // construction stays, and openURL is never called; "4b1" counts as 4 because parsing stops
        // at the letter.
        QTest::newRow("3.1.3") << "3.1.3" << false << "MainStoryboard" << 0;
        QTest::newRow("4.0") << "4.0" << true << "MainStoryboard_568h" << 1;
        QTest::newRow("4b1") << "4b1" << true << "MainStoryboard_568h" << 1;
        QTest::newRow("10.2") << "10.2" << true << "MainStoryboard_568h" << 1;
    }

    void launchUrlReachesTheHandlersOnce() {
        QFETCH(QString, version);
        QFETCH(bool, answer);
        QFETCH(QString, storyboard);
        QFETCH(int, handedOver);
        DeviceProfile profile = DeviceProfile::phone568h();
        profile.systemVersion = version.toStdString();
        LaunchedApp launched(profile);
        // A nonzero badge beforehand makes the check that launch clears it to 0 meaningful.
        launched.app.setApplicationIconBadgeNumber(5);
        const QUrl url("db-key://1/connect");
        const bool result = launched.app.launch({{kLaunchOptionsURLKey, url}});
        // Lets any work the launch posted to the event loop run before the handler lists are
        // compared.
        QCoreApplication::processEvents();
        QCOMPARE(result, answer);
        QCOMPARE(launched.app.applicationIconBadgeNumber(), 0);
        QVERIFY(gDataManager != nullptr);
        QCOMPARE(launched.rootStoryboard(), storyboard);
        // QList(n, url) holds n copies: none for the early path, one where the URL is handed over
        // after the launch.
        QCOMPARE(launched.delegate.opened, QList<QUrl>(handedOver, url));
        // The delegate's own handler sees the URL exactly once on every version.
        QCOMPARE(launched.delegate.handled, QList<QUrl>{url});
    }

    // A take left in the temporary folder is offered at launch; what cannot be read goes to the
    // trash with a note. Either way nothing is left where the next take would erase it.
    void unfinishedTakeIsOfferedAtLaunch_data() {
        QTest::addColumn<QString>("left");
        QTest::addColumn<int>("answer"); // -1: the note's only button
        QTest::addColumn<bool>("filed");
        QTest::newRow("killed take, yes") << "killed take" << int(TakeRecovery::kYesButton) << true;
        QTest::newRow("killed take, no") << "killed take" << int(TakeRecovery::kNoButton) << false;
        QTest::newRow("empty file") << "empty" << -1 << false;
        QTest::newRow("cut in the header") << "cut in the header" << -1 << false;
    }

    void unfinishedTakeIsOfferedAtLaunch() {
        QFETCH(QString, left);
        QFETCH(int, answer);
        QFETCH(bool, filed);
        QVERIFY2(!killedTake().isEmpty(), "the app left a take when killed");
        // Three inputs: the whole killed take, an empty file, or the first 30 bytes of the take,
        // which end inside the CAF header.
        const QByteArray bytes = left == "killed take" ? killedTake()
                                 : left == "empty"     ? QByteArray()
                                                       : killedTake().left(30);
        LaunchedApp launched(DeviceProfile::phone568h());
        const QString tmp = QString::fromStdString(Folders::temporaryDirectory());
        QVERIFY(QDir().mkpath(tmp));
        // The plain concatenation relies on temporaryDirectory() returning a path that ends with a
        // separator.
        QFile take(tmp + "recordedFile.caf");
        QVERIFY(take.open(QIODevice::WriteOnly));
        take.write(bytes);
        QVERIFY(take.flush());
        // A fixed modification time: the recovered memo's date, time and file name are derived
        // from it, as the checks below expect.
        const QDateTime modified(QDate(2024, 2, 29), QTime(13, 14, 15));
        QVERIFY(take.setFileTime(modified, QFileDevice::FileModificationTime));
        take.close();

        QVERIFY(launched.app.launch({}));
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        AlertView* alert = AlertView::visibleAlerts().first();
        QCOMPARE(alert->title(), QString("Notice"));
        // A nonnegative answer means a Yes/No question is expected; -1 means the unreadable-file
        // note with a single button.
        if (answer >= 0) {
            QCOMPARE(alert->message(), QString("Recover the unfinished recording?"));
            QCOMPARE(alert->buttonTitleAtIndex(answer),
                     QString(answer == TakeRecovery::kYesButton ? "Yes" : "No"));
        } else {
            QVERIFY2(alert->message().contains("could not be read"), qPrintable(alert->message()));
            QCOMPARE(alert->numberOfButtons(), 1);
        }
        // max(answer, 0) clicks index 0, the note's only button, when answer is -1.
        alert->dismissWithClickedButtonIndex(std::max(answer, 0));
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        // In every row the temporary folder ends empty, so a later take cannot overwrite the left
        // one.
        QCOMPARE(QDir(tmp).entryList(QDir::Files), QStringList());

        MemoCellList memos;
        RecordLists::fillMemoList(memos, "SELECT * FROM memoList");
        const QString trash = launched.home.filePath("data/Trash");
        const QStringList trashed = QDir(trash + "/files").entryList(QDir::Files);
        if (filed) {
            // The filed name is the checked label (or "(null)" when there is none), a dash, and
            // the date and time from the modification time, while the row's label is stored as
            // "None".
            const auto checked = gDataManager->getCheckedLabel();
            const QString file = QString::fromStdString(Folders::documentsDirectory()) + "/" +
                                 QString::fromStdString(checked.value_or("(null)")) +
                                 "-2024_02_29-13:14:15.caf";
            QCOMPARE(memos.size(), std::size_t(1));
            QCOMPARE(QString::fromStdString(memos[0]->file()), file);
            QCOMPARE(memos[0]->date(), std::string("2024_02_29"));
            QCOMPARE(memos[0]->time(), std::string("13:14:15"));
            QCOMPARE(memos[0]->memoLabel(), std::string("None"));
            QCOMPARE(contentsOf(file), bytes);
            QVERIFY(tavrel::testing::agreedSeconds(file));
            QCOMPARE(trashed, QStringList());
        } else {
            QCOMPARE(memos.size(), std::size_t(0));
            QCOMPARE(trashed.size(), 1);
            QCOMPARE(contentsOf(trash + "/files/" + trashed.first()), bytes);
            const QString note =
                QString::fromUtf8(contentsOf(trash + "/info/" + trashed.first() + ".trashinfo"));
            // The trash note must name the file's original folder percent-encoded with '/' kept,
            // then exactly one path component, then a deletion time down to seconds.
            const QString origin = QString::fromLatin1(QUrl::toPercentEncoding(tmp, "/"));
            QVERIFY2(
                QRegularExpression("^\\[Trash Info\\]\nPath=" + QRegularExpression::escape(origin) +
                                   "[^/\n]+\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT"
                                   "\\d\\d:\\d\\d:\\d\\d\n$")
                    .match(note)
                    .hasMatch(),
                qPrintable(note));
        }
        // Destroys the dismissed alert before the next case runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void urlsAreRefusedWithoutADropboxSession() {
        LaunchedApp launched(DeviceProfile::phone568h());
        launched.app.launch({});
        // Right after launch there is no session, so both the platform path and the delegate's
        // handler return false, for an auth-shaped URL and a plain file URL alike.
        QVERIFY(!launched.app.openURL(QUrl("db-key://1/connect?oauth_token=t")));
        QVERIFY(!launched.delegate.handleOpenURL(&launched.app, QUrl("file:///tmp/x")));
    }

    void overlappingRequestsShowTheIndicatorOnce() {
        LaunchedApp launched(DeviceProfile::phone568h());
        launched.app.launch({});
        // The counter is a global that earlier cases may leave nonzero, so it is reset before
        // counting.
        gNetworkRequestCount = 0;
        QVERIFY(!launched.app.isNetworkActivityIndicatorVisible());
        // Two overlapping requests: the count goes 0→1→2 and the indicator shows; one stop (2→1)
        // keeps it shown, and only the second stop (1→0) hides it.
        launched.delegate.networkRequestStarted();
        launched.delegate.networkRequestStarted();
        QVERIFY(launched.app.isNetworkActivityIndicatorVisible());
        QCOMPARE(gNetworkRequestCount, 2);
        launched.delegate.networkRequestStopped();
        QVERIFY(launched.app.isNetworkActivityIndicatorVisible());
        launched.delegate.networkRequestStopped();
        QVERIFY(!launched.app.isNetworkActivityIndicatorVisible());
        QCOMPARE(gNetworkRequestCount, 0);
    }

    void hidingTheWindowGoesToTheBackgroundAndBack() {
        LaunchedApp launched(DeviceProfile::phone568h());
        launched.app.launch({});
        QTRY_VERIFY(launched.window.isVisible());
        // The state change arrives through window events, hence the QTRY waits rather than an
        // immediate check.
        launched.window.showMinimized();
        QTRY_COMPARE(launched.app.applicationState(), Application::State::Background);
        QVERIFY(launched.delegate.isBackground);
        // The backup loop holds one background task while the app stays in the background.
        QCOMPARE(launched.app.backgroundTaskCount(), std::size_t(1));
        // The background task the backup loop holds is recorded in the delegate as a valid handle.
        QVERIFY(launched.delegate.bgTask != Application::kBackgroundTaskInvalid);
        QTRY_VERIFY(launched.delegate.backupLoop()->isLooping());
        launched.window.showNormal();
        QTRY_COMPARE(launched.app.applicationState(), Application::State::Active);
        QVERIFY(!launched.delegate.isBackground);
    }

    // The question about a take left by a crash is seen, on top and with the keyboard, on every
    // device (the 568h launch swaps its storyboard after the question is asked); the rating
    // prompt never covers it; Enter or Space on it keeps the take.
    void theRecoveryQuestionIsSeenAndKeepsTheTakeByDefault_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("ratingDue");
        QTest::addColumn<int>("key"); // 0: a click on "No"
        QTest::addColumn<bool>("filed");
        // For each device, Enter with the rating due and Space without it, both expected to keep
        // the take; one more row clicks "No" on the 568h phone with the rating due.
        for (const char* device : {"phone", "phone-568h", "tablet"}) {
            QTest::addRow("%s, rating due, Enter", device)
                << device << true << int(Qt::Key_Return) << true;
            QTest::addRow("%s, Space", device) << device << false << int(Qt::Key_Space) << true;
        }
        QTest::newRow("phone-568h, rating due, No") << "phone-568h" << true << 0 << false;
    }

    void theRecoveryQuestionIsSeenAndKeepsTheTakeByDefault() {
        QFETCH(QString, device);
        QFETCH(bool, ratingDue);
        QFETCH(int, key);
        QFETCH(bool, filed);
        QVERIFY2(!killedTake().isEmpty(), "the app left a take when killed");
        LaunchedApp launched(*DeviceProfile::named(device.toStdString()));
        const QString tmp = QString::fromStdString(Folders::temporaryDirectory());
        QVERIFY(QDir().mkpath(tmp));
        QFile take(tmp + "recordedFile.caf");
        QVERIFY(take.open(QIODevice::WriteOnly));
        take.write(killedTake());
        take.close();
        // initialize() sets the prompt to ask after 3 uses, so with the rating due the two uses
        // here plus the one after launch reach that count while the recovery question is still
        // open.
        MemoAppDelegate::initialize();
        RatingPrompt& prompt = RatingPrompt::sharedInstance();
        prompt.reset();
        if (ratingDue) {
            prompt.logUse();
            prompt.logUse();
        }

        QVERIFY(launched.app.launch({}));
        // With the rating due this is the third use, so the prompt would be due now; the checks
        // below expect it neither shown nor queued behind the question.
        prompt.logUse(); // as the app counts each launch
        launched.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&launched.window));
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        QVERIFY(AlertView::waitingAlerts().isEmpty());
        AlertView* alert = AlertView::visibleAlerts().first();
        QCOMPARE(alert->message(), QString("Recover the unfinished recording?"));
        // Seen: shown, and nothing of the screen above it.
        QVERIFY(alert->isVisible());
        QWidget* screen = launched.window.screenView();
        // The widget under the alert's centre must be the alert or one of its children, so nothing
        // on the screen covers it.
        QWidget* atCentre = screen->childAt(alert->geometry().center());
        QVERIFY2(atCentre == alert || alert->isAncestorOf(atCentre),
                 atCentre != nullptr ? qPrintable(atCentre->objectName()) : "nothing");
        // Focus must be inside the alert so the key clicks below reach it and not the screen
        // behind.
        QVERIFY(alert->isAncestorOf(QApplication::focusWidget()));

        // A key of 0 stands for clicking "No"; Enter and Space act on the alert's default button.
        if (key != 0)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        else
            alert->dismissWithClickedButtonIndex(TakeRecovery::kNoButton);
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        MemoCellList memos;
        RecordLists::fillMemoList(memos, "SELECT * FROM memoList");
        // Enter or Space keep the take as one memo; "No" leaves the list empty.
        QCOMPARE(memos.size(), std::size_t(filed ? 1 : 0));
        // The prompt comes at a later use, alone.
        prompt.logUse();
        // With the rating due this is the fourth use (2 before, 1 at launch, 1 here) and the
        // prompt appears; otherwise only 2 uses were logged, below the 3 needed.
        QCOMPARE(AlertView::visibleAlerts().size(), ratingDue ? 1 : 0);
        for (AlertView* left : AlertView::visibleAlerts())
            left->dismissWithClickedButtonIndex(RatingPrompt::RemindLater);
        prompt.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void ratingPromptAsksOnTheThirdUseUntilDeclined() {
        LaunchedApp launched(DeviceProfile::phone568h());
        MemoAppDelegate::initialize();
        RatingPrompt& prompt = RatingPrompt::sharedInstance();
        prompt.reset();
        // The thresholds initialize() sets: 3 uses, 3 events, no waiting days, any version.
        QCOMPARE(prompt.usesUntilPrompt, 3);
        QCOMPARE(prompt.eventsUntilPrompt, 3);
        QCOMPARE(prompt.daysUntilPrompt, 0.0);
        QVERIFY(!prompt.onlyPromptIfLatestVersion);
        launched.app.launch({});
        prompt.logUse();
        prompt.logUse();
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        // The third use reaches the threshold, and the prompt shows with three buttons.
        prompt.logUse();
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        AlertView* alert = AlertView::visibleAlerts().first();
        QCOMPARE(alert->numberOfButtons(), 3);
        // Never declines for good: neither a further use nor an event brings the prompt back.
        alert->dismissWithClickedButtonIndex(RatingPrompt::Never);
        prompt.logUse();
        prompt.logEvent();
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        QVERIFY(prompt.declined());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // --help and --version answer on a console with no display at all; the developer switches
    // stay out of --help and still work.
    void helpAndVersionNeedNoDisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        // Help must list the user options and positional URL and leave out the developer switches,
        // which stay accepted on the command line.
        QTest::newRow("help") << QStringList{"--help"} << 0
                              << QStringList{"--device <name>", "--audio <backend>", "[url]"}
                              << QStringList{"--bench-record", "--bench-first-frame",
                                             "--bench-memory", "--press-record", "--close-after"};
        QTest::newRow("version") << QStringList{"--version"} << 0
                                 << QStringList{QString("Tavrel %1").arg(TAVREL_VERSION_TEXT)}
                                 << QStringList{};
        // -h after a full "--device tablet" pair still prints help and exits 0.
        QTest::newRow("help after other options")
            << QStringList{"--device", "tablet", "-h"} << 0 << QStringList{"--network <state>"}
            << QStringList{};
    }
    void helpAndVersionNeedNoDisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no platform and no display variables a GUI could not start, so a normal exit proves
        // help and version answer before any display is opened.
        for (const char* display : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(display);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(TAVREL_APP_BINARY, arguments);
        QVERIFY(process.waitForFinished(20000));
        const QString output = QString::fromUtf8(process.readAll());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), status);
        for (const QString& text : shown)
            QVERIFY2(output.contains(text), qPrintable(output));
        for (const QString& text : hidden)
            QVERIFY2(!output.contains(text), qPrintable(output));
        // Output from Qt's platform plugin logging would show that a platform was tried anyway.
        QVERIFY2(!output.contains("qt.qpa"), qPrintable(output));
    }

    void realAppLaunchesAndQuitsCleanlyOnSigterm() {
        QTemporaryDir home;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(TAVREL_APP_BINARY, {"--device", "phone"});
        QVERIFY(process.waitForStarted());
        QByteArray output;
        // The readAll() inside the condition appends new output on each retry, so "writableDB" is
        // found even when it arrives in pieces.
        QTRY_VERIFY_WITH_TIMEOUT((output += process.readAll()).contains("writableDB"), 20000);
        QTest::qWait(300);
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // The database outlives the process in the temporary data folder.
        QVERIFY(QFile::exists(home.filePath("data/tavrel/Documents/datas.sqlite")));
    }

    // The stored microphone is gone: the app records from the default input and says so, once
    // at launch; with --audio (or TAVREL_AUDIO) the setting is not consulted.
    void aMissingMicrophoneIsToldAtLaunch_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("told");
        QTest::newRow("the setting chooses") << QStringList{} << true;
        QTest::newRow("--audio overrides it")
            << QStringList{"--audio", "alsa:device=null"} << false;
    }

    void aMissingMicrophoneIsToldAtLaunch() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, told);
        QTemporaryDir home;
        // Stored the way the settings screen stores it, in the app's config folder.
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        UserDefaults::standardUserDefaults().reload();
        UserDefaults::standardUserDefaults().setObject("tavrel_absent_microphone",
                                                       CaptureDevices::kSettingKey);
        // synchronize() puts the setting on disk, where the child process reads it at launch.
        QVERIFY(UserDefaults::standardUserDefaults().synchronize());
        qputenv("XDG_CONFIG_HOME", config);
        UserDefaults::standardUserDefaults().reload();

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Removing TAVREL_AUDIO leaves the stored setting or --audio as the only sources of the
        // device choice.
        env.remove("TAVREL_AUDIO");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(TAVREL_APP_BINARY, arguments + QStringList{"--device", "phone"});
        QVERIFY(process.waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += process.readAll()).contains("writableDB"), 20000);
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(20000));
        // Output printed after the last poll is read once the process has ended.
        output += process.readAll();
        const QByteArray notice = "The microphone \"tavrel_absent_microphone\" is not available; "
                                  "recording from the default input.";
        // Comparing with told covers both rows: the notice is required when the setting chooses
        // and forbidden when --audio overrides it.
        QVERIFY2(output.contains(notice) == told, output.constData());
        QCOMPARE(process.exitCode(), 0);
    }

    void theLaunchNoticeIsAnAlertOnTheRecordScreen() {
        LaunchedApp launched(DeviceProfile::phone568h());
        QVERIFY(launched.app.launch({}));
        // A launch notice becomes a single "Notice" alert with one OK button on the record screen.
        launched.delegate.showNoticeOnRecordScreen("Something to know.");
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        AlertView* alert = AlertView::visibleAlerts().first();
        QCOMPARE(alert->title(), QString("Notice"));
        QCOMPARE(alert->message(), QString("Something to know."));
        QCOMPARE(alert->buttonTitleAtIndex(0), QString("OK"));
        alert->dismissWithClickedButtonIndex(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Wrong options and values are named, with status 2, before any display is needed: here
    // there is none to reach.
    void wrongOptionsAreNamedWithoutADisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "Unknown option 'bogus'";
        QTest::newRow("unknown device")
            << QStringList{"--device", "watch"} << "unknown device \"watch\"";
        QTest::newRow("unknown network")
            << QStringList{"--network", "moon"} << "unknown network \"moon\"";
        QTest::newRow("missing value")
            << QStringList{"--device"} << "Missing value after '--device'";
    }

    void wrongOptionsAreNamedWithoutADisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Forcing xcb with no display variables means reaching the GUI would fail, so exit status
        // 2 and the message show the options were rejected first.
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        process.setProcessEnvironment(env);
        process.start(TAVREL_APP_BINARY, arguments);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
        // Channels are not merged here, so the message is looked for on standard error only.
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(err.contains(said), qPrintable(err));
    }
};

// QTEST_MAIN gives the in-process cases a widget application, which the windows, alerts and focus
// checks need.
QTEST_MAIN(AppShellTest)
#include "AppShellTest.moc"
