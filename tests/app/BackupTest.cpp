// The backup to the cloud container: the Wi-Fi monitor decides whether backups may be sent,
// and while the app is in the background the loop copies every memo at once and each period.
// Runs on a folder container, with the loop's clock stepped by the test and a link it flips.
#include "LibraryFixture.h"
#include "StderrCapture.h"

#include "backup/BackupLoop.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/reachability/Reachability.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tavrel;
using tavrel::testing::LibraryFixture;

namespace {

// The network as the test sets it, from any thread.
class TestLink : public LinkSource {
  public:
    static inline std::atomic<NetworkStatus> state{NetworkStatus::NotReachable};
    static inline TestLink* current = nullptr;

    TestLink() { current = this; }
    ~TestLink() override { current = nullptr; }
    NetworkStatus status() const override { return state.load(); }
    void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
    void start() override {}
    void stop() override {}
    std::string name() const override { return "test"; }

    // Flips the link from another thread, as a network service would.
    void flip(NetworkStatus status) {
        state = status;
        std::thread([this] {
            if (handler_)
                handler_();
        }).join();
    }

  private:
    std::function<void()> handler_;
};

struct SteppedClock : BackupLoop::Clock {
    std::atomic<double> seconds{0};
    double now() const override { return seconds.load(); }
    bool isReal() const override { return false; }
};

bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList copies(const QString& container) {
    return QDir(container + "/Documents").entryList(QDir::Files, QDir::Name);
}

} // namespace

class BackupTest : public QObject {
    Q_OBJECT
  private:
    SteppedClock clock_;
    std::unique_ptr<LibraryFixture> app_;
    std::unique_ptr<QTemporaryDir> container_;

    BackupLoop& loop() { return *app_->delegate.backupLoop(); }
    void step(double seconds) {
        clock_.seconds = clock_.seconds + seconds;
        loop().clockChanged();
    }
    // Waits for the worker's next round, then runs what it handed to the main thread.
    void roundDone(int rounds) {
        QVERIFY2(eventually([&] { return loop().roundsDone() >= rounds; }),
                 qPrintable(QString("round %1 never ran").arg(rounds)));
        app_->loop.runPending();
    }
    QString root() const { return container_->path(); }

  private slots:
    void initTestCase() {
        Folders::setResourcesDirectory(TAVREL_BUILD_RESOURCES);
        registerScreens();
        BackupLoop::setDefaultClock(&clock_);
        Reachability::setSourceFactory([] { return std::make_unique<TestLink>(); });
    }

    void cleanupTestCase() {
        Reachability::setSourceFactory(nullptr);
        BackupLoop::setDefaultClock(nullptr);
    }

    void init() {
        TestLink::state = NetworkStatus::ReachableViaWiFi;
        app_ = std::make_unique<LibraryFixture>();
        container_ = std::make_unique<QTemporaryDir>();
        UserDefaults::standardUserDefaults().setObject(root(), CloudContainer::kSettingKey);
        // The launch makes its own store, as the app does.
        delete gDataManager;
        gDataManager = nullptr;
    }

    void cleanup() {
        UserDefaults::standardUserDefaults().removeObjectForKey(CloudContainer::kSettingKey);
        app_.reset();
    }

    void launchReadsTheLinkAndFollowsItsChanges() {
        StderrCapture log;
        QVERIFY(app_->app->launch({}));
        QVERIFY(app_->delegate.wifiReach != nullptr);
        QVERIFY(app_->delegate.isSending);
        QVERIFY(log.text().find("wifi connect") != std::string::npos);

        TestLink::current->flip(NetworkStatus::NotReachable);
        QVERIFY(app_->delegate.isSending); // heard on the main thread, not before
        app_->loop.runPending();
        QVERIFY(!app_->delegate.isSending);
        TestLink::current->flip(NetworkStatus::ReachableViaWiFi);
        app_->loop.runPending();
        QVERIFY(app_->delegate.isSending);
    }

    void wifiAtBackgroundCopiesAtOnceAndEachPeriod() {
        QVERIFY(app_->app->launch({}));
        app_->fileMemo("None", 0.2);
        app_->fileMemo("Work", 0.2);
        StderrCapture log;
        app_->app->enterBackground();
        roundDone(1);
        QCOMPARE(copies(root()),
                 QStringList({"None-2013_05_01-10:00:01.caf", "Work-2013_05_02-10:00:02.caf"}));
        QCOMPARE(contentsOf(root() + "/Documents/Work-2013_05_02-10:00:02.caf"),
                 contentsOf(QString::fromStdString(Folders::documentsDirectory()) + "/memo2.caf"));

        // Nothing more until the period has passed; then the new memo is copied, and the two
        // copies already there are left as they are.
        app_->fileMemo("None", 0.2);
        step(1799);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QCOMPARE(loop().roundsDone(), 1);
        step(1);
        roundDone(2);
        QCOMPARE(copies(root()).size(), qsizetype(3));
        const std::string logged = log.text();
        QVERIFY2(logged.find("iCloud Documents directory does not exist") != std::string::npos,
                 logged.c_str());
        QVERIFY(logged.find("iCloud Documents directory exists") != std::string::npos);
        QVERIFY(logged.find("moved file to cloud: " + Folders::documentsDirectory() +
                            "/memo3.caf") != std::string::npos);
        QVERIFY(logged.find("Couldn't move file to iCloud: " + Folders::documentsDirectory() +
                            "/memo1.caf") != std::string::npos);

        // Back in the foreground, the loop ends at its next wake-up, with its background task.
        QCOMPARE(app_->app->backgroundTaskCount(), std::size_t(1));
        app_->app->enterForeground();
        QVERIFY(loop().isLooping());
        step(1800);
        QVERIFY(eventually([&] { return !loop().isLooping(); }));
        app_->loop.runPending();
        QCOMPARE(app_->app->backgroundTaskCount(), std::size_t(0));
        QCOMPARE(loop().roundsDone(), 2);
    }

    void withoutWifiNothingIsCopied() {
        TestLink::state = NetworkStatus::NotReachable;
        QVERIFY(app_->app->launch({}));
        app_->fileMemo("None", 0.2);
        app_->app->enterBackground();
        QVERIFY(eventually([&] { return loop().isLooping(); }));
        step(1800);
        step(1800);
        app_->loop.runPending();
        QCOMPARE(loop().roundsDone(), 0);
        QVERIFY(!QDir(root() + "/Documents").exists());
    }

    void aRelabelledMemoIsCopiedAgainUnderItsNewName() {
        QVERIFY(app_->app->launch({}));
        const auto memo = app_->fileMemo("None", 0.2);
        app_->app->enterBackground();
        roundDone(1);
        gDataManager->replaceMemoLabel("Lectures/2013", memo->index());
        step(1800);
        roundDone(2);
        // The label's "/" stays inside Documents.
        QCOMPARE(copies(root()), QStringList({"Lectures_2013-2013_05_01-10:00:01.caf",
                                              "None-2013_05_01-10:00:01.caf"}));
    }

    void cellularCopiesAtOnceOffTheMainThread() {
        TestLink::state = NetworkStatus::NotReachable;
        QVERIFY(app_->app->launch({}));
        app_->fileMemo("None", 0.2);
        TestLink::current->flip(NetworkStatus::ReachableViaWWAN);
        app_->loop.runPending();
        roundDone(1);
        QCOMPARE(copies(root()), QStringList({"None-2013_05_01-10:00:01.caf"}));
        QVERIFY(!app_->delegate.isSending); // left as it was
    }

    void aFailingContainerStopsTheRoundAndTheNextRoundCatchesUp() {
        QVERIFY(app_->app->launch({}));
        app_->fileMemo("None", 0.2);
        app_->fileMemo("None", 0.2);
        // The container's Documents cannot be made: a file is in its way.
        QFile blocker(root() + "/Documents");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        StderrCapture log;
        app_->app->enterBackground();
        roundDone(1);
        const std::string logged = log.text();
        QVERIFY2(logged.find("stopped for this round") != std::string::npos, logged.c_str());
        QVERIFY(logged.find("memo2.caf") == std::string::npos); // the round stopped at the first

        QVERIFY(QFile::remove(root() + "/Documents"));
        step(1800);
        roundDone(2);
        QCOMPARE(copies(root()).size(), qsizetype(2));
    }

    void quittingDoesNotWaitForThePeriod() {
        QVERIFY(app_->app->launch({}));
        app_->fileMemo("None", 0.2);
        app_->app->enterBackground();
        roundDone(1);
        QVERIFY(loop().isLooping()); // waiting 1800 s on the stepped clock, which never moves
        StderrCapture log;
        app_->delegate.applicationWillTerminate(app_->app.get());
        QVERIFY(!loop().isLooping());
        QVERIFY(log.text().find("still copying") == std::string::npos);
    }

    void noContainerStillWalksTheListAndCopiesNothing() {
        UserDefaults::standardUserDefaults().removeObjectForKey(CloudContainer::kSettingKey);
        QVERIFY(app_->app->launch({}));
        app_->fileMemo("None", 0.2);
        StderrCapture log;
        app_->app->enterBackground();
        roundDone(1);
        const std::string logged = log.text();
        QVERIFY(logged.find("iCloud Documents directory does not exist") != std::string::npos);
        QVERIFY(logged.find("Couldn't move file to iCloud: " + Folders::documentsDirectory() +
                            "/memo1.caf") != std::string::npos);
    }
};

QTEST_MAIN(BackupTest)
#include "BackupTest.moc"
