#include "Classes/AppGlobals.h"
#include "Classes/MemoAppDelegate.h"
#include "Classes/RecordViewController.h"
#include "Classes/Screens.h"

#include "DataManage/GameUtils.h"
#include "platform/device/DeviceProfile.h"
#include "platform/files/Folders.h"
#include "platform/rating/RatingPrompt.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationWindow.h"
#include "platform/ui/Storyboard.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace tavrel;

// One launched app, as main() puts it together, with its own data folders.
struct LaunchedApp {
    explicit LaunchedApp(const DeviceProfile& device) {
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        DeviceProfile::setCurrent(device);
        const QString board =
            device.idiom == UserInterfaceIdiom::Pad ? "MainStoryboard_iPad" : "MainStoryboard";
        window.setRootViewController(
            Storyboard::storyboardWithName(board)->instantiateInitialViewController());
    }
    ~LaunchedApp() {
        delete gDataManager;
        gDataManager = nullptr;
    }
    QString rootStoryboard() const { return window.rootViewController()->storyboard()->name(); }

    QTemporaryDir home;
    ApplicationWindow window;
    MemoAppDelegate delegate;
    Application app{&delegate, &window};
};

class AppShellTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
    }

    void storyboardFollowsScreenPixels_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<double>("heightPoints");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("storyboard");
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
        DeviceProfile profile = *DeviceProfile::named(device.toStdString());
        profile.screenHeightPoints = heightPoints;
        profile.scale = scale;
        LaunchedApp launched(profile);
        QVERIFY(launched.app.launch({}));
        QCOMPARE(launched.rootStoryboard(), storyboard);
        QVERIFY(gDataManager != nullptr);
        QCOMPARE(launched.delegate.viewController.data(),
                 qobject_cast<RecordViewController*>(launched.window.rootViewController()));
        QVERIFY(
            QFile::exists(QString::fromStdString(Folders::documentsDirectory()) + "/datas.sqlite"));
    }

    void launchUrlOnOldSystemEndsLaunchEarly_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("storyboard");
        QTest::newRow("3.1.3") << "3.1.3" << false << "MainStoryboard";
        QTest::newRow("4.0") << "4.0" << true << "MainStoryboard_568h";
    }

    void launchUrlOnOldSystemEndsLaunchEarly() {
        QFETCH(QString, version);
        QFETCH(bool, answer);
        QFETCH(QString, storyboard);
        DeviceProfile profile = DeviceProfile::phone568h();
        profile.systemVersion = version.toStdString();
        LaunchedApp launched(profile);
        launched.app.setApplicationIconBadgeNumber(5);
        const bool result = launched.delegate.didFinishLaunchingWithOptions(
            &launched.app, {{kLaunchOptionsURLKey, QUrl("db-key://1/connect")}});
        QCOMPARE(result, answer);
        QCOMPARE(launched.app.applicationIconBadgeNumber(), 0);
        QVERIFY(gDataManager != nullptr);
        QCOMPARE(launched.rootStoryboard(), storyboard);
    }

    void urlsAreRefusedWithoutADropboxSession() {
        LaunchedApp launched(DeviceProfile::phone568h());
        launched.app.launch({});
        QVERIFY(!launched.app.openURL(QUrl("db-key://1/connect?oauth_token=t")));
        QVERIFY(!launched.delegate.handleOpenURL(&launched.app, QUrl("file:///tmp/x")));
    }

    void overlappingRequestsShowTheIndicatorOnce() {
        LaunchedApp launched(DeviceProfile::phone568h());
        launched.app.launch({});
        gNetworkRequestCount = 0;
        QVERIFY(!launched.app.isNetworkActivityIndicatorVisible());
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
        launched.window.showMinimized();
        QTRY_COMPARE(launched.app.applicationState(), Application::State::Background);
        QVERIFY(launched.delegate.isBackground);
        // No backup work yet: nothing is left holding a background task.
        QCOMPARE(launched.app.backgroundTaskCount(), std::size_t(0));
        QCOMPARE(launched.delegate.bgTask, Application::kBackgroundTaskInvalid);
        launched.window.showNormal();
        QTRY_COMPARE(launched.app.applicationState(), Application::State::Active);
        QVERIFY(!launched.delegate.isBackground);
    }

    void ratingPromptAsksOnTheThirdUseUntilDeclined() {
        LaunchedApp launched(DeviceProfile::phone568h());
        MemoAppDelegate::initialize();
        RatingPrompt& prompt = RatingPrompt::sharedInstance();
        prompt.reset();
        QCOMPARE(prompt.usesUntilPrompt, 3);
        QCOMPARE(prompt.eventsUntilPrompt, 3);
        QCOMPARE(prompt.daysUntilPrompt, 0.0);
        QVERIFY(!prompt.onlyPromptIfLatestVersion);
        launched.app.launch({});
        prompt.logUse();
        prompt.logUse();
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        prompt.logUse();
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        AlertView* alert = AlertView::visibleAlerts().first();
        QCOMPARE(alert->numberOfButtons(), 3);
        alert->dismissWithClickedButtonIndex(RatingPrompt::Never);
        prompt.logUse();
        prompt.logEvent();
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        QVERIFY(prompt.declined());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
        QTRY_VERIFY_WITH_TIMEOUT((output += process.readAll()).contains("writableDB"), 20000);
        QTest::qWait(300);
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(QFile::exists(home.filePath("data/tavrel/Documents/datas.sqlite")));
    }

    void unknownDeviceIsRejected() {
        QProcess process;
        process.start(TAVREL_APP_BINARY, {"--device", "watch"});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains("unknown device"));
    }
};

QTEST_MAIN(AppShellTest)
#include "AppShellTest.moc"
