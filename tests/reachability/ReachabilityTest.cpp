/*
 * Tests Reachability, the monitor that wraps a LinkSource and posts
 * kReachabilityChangedNotification, with a FlippedSource whose status the test sets by hand
 * through a shared Link. init installs a source factory, so reachabilityForLocalWiFi builds a
 * FlippedSource. It also registers one observer for every sender, which records the sender,
 * whether it ran on the main thread and the status read at that moment. cleanup removes the
 * observer and clears the factory and the forced status. Flips run on a short-lived thread, and
 * settle() runs the main loop so that queued deliveries arrive before the checks.
 */
#include "platform/reachability/Reachability.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/qtrunloop/QtRunLoop.h"
#include "platform/reachability/NetworkManagerSource.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>

#include <mutex>
#include <thread>

using namespace tavrel;

// Declared so QTest data columns and QFETCH can hold these types.
Q_DECLARE_METATYPE(NetworkStatus)
Q_DECLARE_METATYPE(std::optional<NetworkStatus>)
Q_DECLARE_METATYPE(std::vector<NetworkStatus>)

namespace {

// The link a test flips by hand, shared with the source so it outlives the monitor.
struct Link {
    // Guards status and handler between the test's thread and the threads that flip.
    std::mutex mutex;
    NetworkStatus status = NetworkStatus::NotReachable;
    std::function<void()> handler;

    // Like a source on its own thread: tells the handler after every flip, even one that
    // changes nothing, and even after stop (the monitor must not care).
    void flip(NetworkStatus to) {
        // The handler is copied under the lock and called outside it, so a handler that calls
        // status(), which takes the same non-recursive mutex, does not deadlock.
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(mutex);
            status = to;
            call = handler;
        }
        if (call)
            call();
    }
    void flipFromOtherThread(NetworkStatus to) {
        // Joined, so the flip and anything it posted are done before the caller goes on.
        std::thread([this, to] { flip(to); }).join();
    }
};

// start and stop do nothing, so the handler stays installed after the monitor stops and the
// monitor has to ignore it itself. The name "test" lets tests see which source the factory chose.
class FlippedSource : public LinkSource {
  public:
    explicit FlippedSource(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    NetworkStatus status() const override {
        std::lock_guard<std::mutex> lock(link_->mutex);
        return link_->status;
    }
    void setChangeHandler(std::function<void()> handler) override {
        std::lock_guard<std::mutex> lock(link_->mutex);
        link_->handler = std::move(handler);
    }
    void start() override {}
    void stop() override {}
    std::string name() const override { return "test"; }

  private:
    // Shared with the factory lambda, so the Link lives as long as any source built from it.
    std::shared_ptr<Link> link_;
};

struct Delivery {
    const void* sender;
    bool onMainThread;
    NetworkStatus reported; // the sender's status when the observer ran
};

} // namespace

class ReachabilityTest : public QObject {
    Q_OBJECT

    QtRunLoop* loop_ = nullptr;
    std::shared_ptr<Link> link_;
    std::vector<Delivery> deliveries_;
    // Kept so cleanup can remove this test's observer before the next init adds a new one.
    NotificationCenter::ObserverId observer_ = 0;

    // Whatever the source's thread posted has reached the main thread's queue: run it.
    void settle() {
        // Events posted from the flip's thread are run here, before the test checks deliveries.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }

  private slots:
    void initTestCase() {
        loop_ = new QtRunLoop(this);
        RunLoop::setMain(loop_);
    }
    void cleanupTestCase() { RunLoop::setMain(nullptr); }

    void init() {
        link_ = std::make_shared<Link>();
        Reachability::setSourceFactory(
            [link = link_] { return std::make_unique<FlippedSource>(link); });
        deliveries_.clear();
        observer_ = NotificationCenter::defaultCenter().addObserver(
            kReachabilityChangedNotification, nullptr, [this](const Notification& note) {
                // The observer treats every sender of this notification as a Reachability and asks
                // it for its status while the delivery runs.
                auto* monitor = static_cast<const Reachability*>(note.sender);
                deliveries_.push_back(Delivery{note.sender,
                                               QThread::currentThread() == qApp->thread(),
                                               monitor->currentReachabilityStatus()});
            });
    }
    void cleanup() {
        NotificationCenter::defaultCenter().removeObserver(observer_);
        Reachability::setSourceFactory(nullptr);
        Reachability::forceStatus(std::nullopt);
    }

    // Each notified list holds only the statuses that differ from the one before, starting from
    // NotReachable. For example, "every kind" has five flips where the second NotReachable
    // repeats, so four notifications are expected.
    void notifiesOncePerRealChange_data() {
        using S = NetworkStatus;
        QTest::addColumn<std::vector<S>>("flips");
        QTest::addColumn<std::vector<S>>("notified");
        QTest::newRow("one change")
            << std::vector<S>{S::ReachableViaWiFi} << std::vector<S>{S::ReachableViaWiFi};
        QTest::newRow("same status again")
            << std::vector<S>{S::ReachableViaWiFi, S::ReachableViaWiFi, S::ReachableViaWiFi}
            << std::vector<S>{S::ReachableViaWiFi};
        QTest::newRow("no change from start")
            << std::vector<S>{S::NotReachable} << std::vector<S>{};
        QTest::newRow("every kind")
            << std::vector<S>{S::ReachableViaWiFi, S::ReachableViaWWAN, S::NotReachable,
                              S::NotReachable, S::ReachableViaWWAN}
            << std::vector<S>{S::ReachableViaWiFi, S::ReachableViaWWAN, S::NotReachable,
                              S::ReachableViaWWAN};
    }
    void notifiesOncePerRealChange() {
        QFETCH(std::vector<NetworkStatus>, flips);
        QFETCH(std::vector<NetworkStatus>, notified);
        auto monitor = Reachability::reachabilityForLocalWiFi();
        QCOMPARE(monitor->source().name(), std::string("test"));
        QVERIFY(monitor->startNotifier());
        // NotReachable because that is the Link's default and nothing has flipped yet.
        QCOMPARE(monitor->currentReachabilityStatus(), NetworkStatus::NotReachable);
        for (NetworkStatus status : flips) {
            link_->flipFromOtherThread(status);
            settle();
            // The status follows each flip even when no notification is due.
            QCOMPARE(monitor->currentReachabilityStatus(), status);
        }
        QCOMPARE(deliveries_.size(), notified.size());
        for (std::size_t i = 0; i < notified.size(); ++i) {
            QCOMPARE(deliveries_[i].sender, static_cast<const void*>(monitor.get()));
            QVERIFY(deliveries_[i].onMainThread);
            QCOMPARE(deliveries_[i].reported, notified[i]);
        }
    }

    void startsWithTheCurrentStatus() {
        // Flipped before any monitor exists, when no handler is set, so this only stores the
        // status.
        link_->flip(NetworkStatus::ReachableViaWWAN);
        auto monitor = Reachability::reachabilityForLocalWiFi();
        QVERIFY(monitor->startNotifier());
        QVERIFY(monitor->startNotifier()); // twice is harmless
        QCOMPARE(monitor->currentReachabilityStatus(), NetworkStatus::ReachableViaWWAN);
        // Same status as the one start took, so nothing is delivered.
        link_->flipFromOtherThread(NetworkStatus::ReachableViaWWAN);
        settle();
        QCOMPARE(deliveries_.size(), std::size_t(0));
    }

    void silentAfterStop() {
        auto monitor = Reachability::reachabilityForLocalWiFi();
        QVERIFY(monitor->startNotifier());
        link_->flipFromOtherThread(NetworkStatus::ReachableViaWiFi);
        settle();
        QCOMPARE(deliveries_.size(), std::size_t(1));

        // A change already queued when the monitor stops is dropped too.
        link_->flipFromOtherThread(NetworkStatus::NotReachable);
        monitor->stopNotifier();
        link_->flipFromOtherThread(NetworkStatus::ReachableViaWWAN);
        settle();
        QCOMPARE(deliveries_.size(), std::size_t(1));
        // Stopped, it still answers a direct question.
        QCOMPARE(monitor->currentReachabilityStatus(), NetworkStatus::ReachableViaWWAN);

        // Started again, it counts from what the link is now.
        QVERIFY(monitor->startNotifier());
        // After the restart WWAN is the baseline, so flipping to WWAN again is silent and only the
        // NotReachable flip counts.
        link_->flipFromOtherThread(NetworkStatus::ReachableViaWWAN);
        settle();
        QCOMPARE(deliveries_.size(), std::size_t(1));
        link_->flipFromOtherThread(NetworkStatus::NotReachable);
        settle();
        QCOMPARE(deliveries_.size(), std::size_t(2));
        QCOMPARE(deliveries_[1].reported, NetworkStatus::NotReachable);
    }

    void silentAfterDestruction() {
        auto monitor = Reachability::reachabilityForLocalWiFi();
        QVERIFY(monitor->startNotifier());
        // Queued on the main loop, then the monitor goes before the loop runs it.
        link_->flipFromOtherThread(NetworkStatus::ReachableViaWiFi);
        monitor.reset();
        settle();
        // The source's thread may still hold the old handler and call it.
        link_->flipFromOtherThread(NetworkStatus::ReachableViaWWAN);
        settle();
        QCOMPARE(deliveries_.size(), std::size_t(0));
    }

    void parseStatus_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<NetworkStatus>>("parsed");
        using O = std::optional<NetworkStatus>;
        // Only these three exact lowercase words parse; capitals, other words, a trailing space
        // and an empty string all give no value.
        QTest::newRow("wifi") << "wifi" << O(NetworkStatus::ReachableViaWiFi);
        QTest::newRow("cellular") << "cellular" << O(NetworkStatus::ReachableViaWWAN);
        QTest::newRow("none") << "none" << O(NetworkStatus::NotReachable);
        QTest::newRow("capitals") << "WiFi" << O();
        QTest::newRow("other word") << "wwan" << O();
        QTest::newRow("trailing space") << "wifi " << O();
        QTest::newRow("empty") << "" << O();
    }
    void parseStatus() {
        QFETCH(QString, text);
        QFETCH(std::optional<NetworkStatus>, parsed);
        QCOMPARE(Reachability::parseStatus(text.toStdString()), parsed);
    }

    void forcedStatusWinsAndNeverChanges_data() {
        QTest::addColumn<NetworkStatus>("forced");
        QTest::newRow("wifi") << NetworkStatus::ReachableViaWiFi;
        QTest::newRow("cellular") << NetworkStatus::ReachableViaWWAN;
        QTest::newRow("none") << NetworkStatus::NotReachable;
    }
    void forcedStatusWinsAndNeverChanges() {
        QFETCH(NetworkStatus, forced);
        // The test factory is installed too: the user's switch comes first.
        Reachability::forceStatus(forced);
        auto monitor = Reachability::reachabilityForLocalWiFi();
        QCOMPARE(monitor->source().name(), std::string("forced"));
        QVERIFY(monitor->startNotifier());
        QCOMPARE(monitor->currentReachabilityStatus(), forced);
        link_->flipFromOtherThread(forced == NetworkStatus::ReachableViaWiFi
                                       ? NetworkStatus::NotReachable
                                       : NetworkStatus::ReachableViaWiFi);
        settle();
        QCOMPARE(monitor->currentReachabilityStatus(), forced);
        QCOMPARE(deliveries_.size(), std::size_t(0));

        Reachability::forceStatus(std::nullopt);
        // With the forced status cleared, the factory's source is chosen again.
        QCOMPARE(Reachability::reachabilityForLocalWiFi()->source().name(), std::string("test"));
    }

    void defaultSourceFollowsTheSystemBus() {
        // With no factory, the choice depends on whether NetworkManager runs on this machine's
        // system bus, so the test only checks that it matches isRunning.
        Reachability::setSourceFactory(nullptr);
        const bool networkManager = NetworkManagerSource::isRunning(QDBusConnection::systemBus());
        auto monitor = Reachability::reachabilityForLocalWiFi();
        QCOMPARE(monitor->source().name(),
                 std::string(networkManager ? "NetworkManager" : "sysfs"));
    }
};

// Runs the test case under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(ReachabilityTest)
#include "ReachabilityTest.moc"
