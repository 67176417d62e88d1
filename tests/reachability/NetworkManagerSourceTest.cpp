/*
 * Tests NetworkManagerSource against a fake NetworkManager served on a private dbus-daemon that
 * the test case starts and stops itself. initTestCase launches the daemon and reads its address.
 * For each test, init builds a new FakeNetworkManager with its own bus connection and with objects
 * that answer on a worker thread, and the test then makes a source on a separate, newly numbered
 * client connection. cleanup destroys the source, then its connection, then the fake. The fake
 * changes device state through setters and emits the signals NetworkManager would, and the tests
 * check status() and how many times the change handler ran.
 */
#include "platform/reachability/NetworkManagerSource.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/qtrunloop/QtRunLoop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <map>
#include <mutex>

using namespace tavrel;

namespace {

const QString kService = "org.freedesktop.NetworkManager";
const QString kPath = "/org/freedesktop/NetworkManager";
const QString kDeviceInterface = "org.freedesktop.NetworkManager.Device";

// Device type and state numbers as the fake serves them in the DeviceType and State properties;
// the tests pair each with the status the source should report.
constexpr uint kEthernet = 1, kWifi = 2, kModem = 8;
constexpr uint kDisconnected = 30, kActivated = 100;

} // namespace

// The few parts of NetworkManager the source reads: devices with a type and a state.
class FakeDevice : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Device")
    Q_PROPERTY(uint DeviceType READ deviceType)
    Q_PROPERTY(uint State READ state)
  public:
    FakeDevice(uint type, uint state) : type_(type), state_(state) {}
    uint deviceType() const { return type_; }
    uint state() const { return state_; }
    void setState(uint state) { state_ = state; }

  private:
    const uint type_;
    // Atomic because setState is called from the test's main thread while property reads arrive on
    // the fake's answering thread.
    std::atomic<uint> state_;
};

// Answers GetDevices with whatever list the test last published; the mutex is needed because
// setPaths runs on the main thread while GetDevices runs on the answering thread.
class FakeManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
  public:
    void setPaths(QList<QDBusObjectPath> paths) {
        std::lock_guard<std::mutex> lock(mutex_);
        paths_ = std::move(paths);
    }
  public slots:
    QList<QDBusObjectPath> GetDevices() {
        std::lock_guard<std::mutex> lock(mutex_);
        return paths_;
    }

  private:
    std::mutex mutex_;
    QList<QDBusObjectPath> paths_;
};

// NetworkManager served by this process on the private bus. Its objects answer on a thread of
// their own, as another process would: the source waits for replies on the main thread.
class FakeNetworkManager {
  public:
    // The named connection is separate from every client connection, so the bus treats the fake as
    // another peer. The objects are moved to thread_ before they are registered, so calls to them
    // run there. The service name is not claimed here: tests call claimName when they want the
    // service to appear, which lets them add devices first.
    explicit FakeNetworkManager(const QString& address)
        : bus_(QDBusConnection::connectToBus(address, "fake-networkmanager")) {
        thread_.start();
        manager_.moveToThread(&thread_);
        bus_.registerObject(kPath, &manager_, QDBusConnection::ExportAllSlots);
    }
    // The name and every object are unregistered before the thread stops, so no new call reaches
    // an object, and the thread has finished before the members holding the objects are destroyed.
    ~FakeNetworkManager() {
        bus_.unregisterService(kService);
        for (auto& [path, device] : devices_)
            bus_.unregisterObject(path);
        bus_.unregisterObject(kPath);
        thread_.quit();
        thread_.wait();
        QDBusConnection::disconnectFromBus("fake-networkmanager");
    }

    bool claimName() { return bus_.registerService(kService); }
    bool releaseName() { return bus_.unregisterService(kService); }

    // Adds a device; `announce` sends DeviceAdded as NetworkManager does for hot-plugged ones.
    QString addDevice(uint type, uint state, bool announce) {
        // nextId_ only grows, so within one fake a removed device's path is never handed out
        // again.
        const QString path = QString("/org/freedesktop/NetworkManager/Devices/%1").arg(nextId_++);
        auto device = std::make_unique<FakeDevice>(type, state);
        device->moveToThread(&thread_);
        bus_.registerObject(path, device.get(), QDBusConnection::ExportAllProperties);
        devices_[path] = std::move(device);
        // The list is published before DeviceAdded is sent, so a source that calls GetDevices when
        // it hears the signal already finds the new path.
        publishPaths();
        if (announce)
            send(kPath, kService, "DeviceAdded", {QVariant::fromValue(QDBusObjectPath(path))});
        return path;
    }
    void removeDevice(const QString& path) {
        // The path is unregistered and dropped from the published list before DeviceRemoved goes
        // out, so a source that reads again on the signal no longer sees it.
        bus_.unregisterObject(path);
        publishPaths();
        send(kPath, kService, "DeviceRemoved", {QVariant::fromValue(QDBusObjectPath(path))});
        // Moved to retired_ rather than destroyed here, so the object lives until the fake's
        // destructor has stopped the answering thread.
        retired_.push_back(std::move(devices_[path]));
        devices_.erase(path);
    }
    // NetworkManager says both: the StateChanged signal and PropertiesChanged.
    void setState(const QString& path, uint state, bool viaStateChanged) {
        // The old state is read first because StateChanged carries the new state, then the old
        // one, then a reason, sent here as 0.
        const uint old = devices_.at(path)->state();
        devices_.at(path)->setState(state);
        if (viaStateChanged)
            send(path, kDeviceInterface, "StateChanged", {state, old, 0u});
        else
            send(path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                 {kDeviceInterface, QVariantMap{{"State", state}}, QStringList{}});
    }
    // Keeps the answering thread busy, as a NetworkManager that hangs.
    void hang(int ms) {
        // Queues a sleeping task on manager_'s thread, so every call to the manager or to its
        // devices waits behind it for ms milliseconds, while hang itself returns at once.
        QMetaObject::invokeMethod(
            &manager_, [ms] { QThread::msleep(ms); }, Qt::QueuedConnection);
    }

  private:
    void publishPaths() {
        QList<QDBusObjectPath> paths;
        for (const auto& [path, device] : devices_)
            paths << QDBusObjectPath(path);
        manager_.setPaths(paths);
    }
    void send(const QString& path, const QString& interface, const QString& name,
              const QVariantList& args) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(args);
        // QVERIFY in a void helper returns only from send, but it still fails the running test if
        // the bus refuses the signal.
        QVERIFY(bus_.send(signal));
    }

    QDBusConnection bus_;
    QThread thread_;
    FakeManager manager_;
    // Keyed by path, so publishPaths lists devices in the path strings' order.
    std::map<QString, std::unique_ptr<FakeDevice>> devices_;
    std::vector<std::unique_ptr<FakeDevice>> retired_;
    int nextId_ = 1;
};

class NetworkManagerSourceTest : public QObject {
    Q_OBJECT

    QTemporaryDir busDir_;
    QProcess daemon_;
    QString address_;
    std::unique_ptr<FakeNetworkManager> fake_;
    std::unique_ptr<NetworkManagerSource> source_;
    // Number of times the source's change handler ran; init resets it to 0 for each test.
    int changes_ = 0;
    // Keeps growing across tests, so each test's client connection gets a name not used before;
    // cleanup disconnects the one with the current number.
    int connections_ = 0;

    // A fresh client connection per test, as the app's own system bus connection.
    NetworkManagerSource& makeSource() {
        // A fresh name is needed because connectToBus returns the existing connection when the
        // name is already in use.
        const QString name = QString("client-%1").arg(++connections_);
        source_ =
            std::make_unique<NetworkManagerSource>(QDBusConnection::connectToBus(address_, name));
        source_->setChangeHandler([this] {
            // Checked on every call, so a change delivered on any thread other than the main one
            // fails the test.
            QVERIFY(QThread::currentThread() == qApp->thread());
            ++changes_;
        });
        return *source_;
    }

  private slots:
    void initTestCase() {
        // Parented to the test object; cleanupTestCase clears the main run loop again.
        RunLoop::setMain(new QtRunLoop(this));
        const QString program = QStandardPaths::findExecutable("dbus-daemon");
        if (program.isEmpty())
            QSKIP("dbus-daemon is not installed (scripts/deps test installs it)");
        QVERIFY(busDir_.isValid());
        // A bus of our own on a socket in a temporary folder; nothing of the system's.
        daemon_.start(program, {"--session", "--nofork", "--print-address",
                                "--address=unix:dir=" + busDir_.path()});
        QVERIFY2(daemon_.waitForStarted(5000), qPrintable(daemon_.errorString()));
        // --print-address writes the address as the first line of output. The loop waits until a
        // whole line is readable, or gives up after 5 seconds with no new data.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        // If no address arrived, readLine gives an empty string, this check fails, and the
        // daemon's stderr is shown.
        QVERIFY2(address_.startsWith("unix:"), qPrintable(daemon_.readAllStandardError()));
    }
    void cleanupTestCase() {
        RunLoop::setMain(nullptr);
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            // The daemon gets 3 seconds to exit after terminate before it is killed.
            if (!daemon_.waitForFinished(3000)) {
                daemon_.kill();
                daemon_.waitForFinished(3000);
            }
        }
    }

    void init() {
        fake_ = std::make_unique<FakeNetworkManager>(address_);
        changes_ = 0;
    }
    void cleanup() {
        // The source goes first, then the connection it used, then the fake, so the source never
        // outlives its bus.
        source_.reset();
        QDBusConnection::disconnectFromBus(QString("client-%1").arg(connections_));
        fake_.reset();
    }

    // First: a connection's first subscriptions are the ones that once went missing.
    void modemMeansCellular() {
        // Added before the name exists and never announced, so only the source's reading at start
        // can find this device.
        const QString wifi = fake_->addDevice(kWifi, kDisconnected, false);
        QVERIFY(fake_->claimName());
        NetworkManagerSource& source = makeSource();
        source.start();
        QCOMPARE(source.status(), NetworkStatus::NotReachable);

        // Announced with DeviceAdded after start, so the source learns of it only through the
        // signal.
        const QString modem = fake_->addDevice(kModem, kActivated, true);
        QTRY_COMPARE(source.status(), NetworkStatus::ReachableViaWWAN);
        // Wi-Fi wins over the modem, and the modem is left when Wi-Fi goes.
        fake_->setState(wifi, kActivated, true);
        QTRY_COMPARE(source.status(), NetworkStatus::ReachableViaWiFi);
        fake_->removeDevice(wifi);
        QTRY_COMPARE(source.status(), NetworkStatus::ReachableViaWWAN);
        fake_->removeDevice(modem);
        QTRY_COMPARE(source.status(), NetworkStatus::NotReachable);
    }

    void wifiActivatedAtStart() {
        fake_->addDevice(kEthernet, kActivated, false);
        fake_->addDevice(kWifi, kActivated, false);
        QVERIFY(fake_->claimName());
        NetworkManagerSource& source = makeSource();
        // The probe uses its own connection name and is disconnected at once, so it does not touch
        // the source's connection.
        QVERIFY(NetworkManagerSource::isRunning(QDBusConnection::connectToBus(address_, "probe")));
        QDBusConnection::disconnectFromBus("probe");
        source.start();
        // Known when start returns, so the first question already has the answer.
        QCOMPARE(source.status(), NetworkStatus::ReachableViaWiFi);
        QTest::qWait(50);
        QCOMPARE(changes_, 1); // the answer at start, not again for the second look
    }

    void stateChangesAreFollowed_data() {
        QTest::addColumn<bool>("viaStateChanged");
        QTest::newRow("StateChanged") << true;
        QTest::newRow("PropertiesChanged") << false;
    }
    void stateChangesAreFollowed() {
        QFETCH(bool, viaStateChanged);
        // The monitor wraps the source directly, and the observer is registered for this monitor
        // as sender, so each entry in notified is the status at the time it was delivered.
        const QString wifi = fake_->addDevice(kWifi, kActivated, false);
        QVERIFY(fake_->claimName());
        const QString connection = QString("client-%1").arg(++connections_);
        Reachability monitor(std::make_unique<NetworkManagerSource>(
            QDBusConnection::connectToBus(address_, connection)));
        std::vector<NetworkStatus> notified;
        const auto observer = NotificationCenter::defaultCenter().addObserver(
            kReachabilityChangedNotification, &monitor,
            [&](const Notification&) { notified.push_back(monitor.currentReachabilityStatus()); });
        QVERIFY(monitor.startNotifier());
        QCOMPARE(monitor.currentReachabilityStatus(), NetworkStatus::ReachableViaWiFi);

        // Each of the first two setState calls is a real change and must give exactly one
        // notification.
        fake_->setState(wifi, kDisconnected, viaStateChanged);
        QTRY_COMPARE(notified.size(), std::size_t(1));
        QCOMPARE(notified[0], NetworkStatus::NotReachable);
        fake_->setState(wifi, kActivated, viaStateChanged);
        QTRY_COMPARE(notified.size(), std::size_t(2));
        QCOMPARE(notified[1], NetworkStatus::ReachableViaWiFi);
        // The device's signals but no new state: nothing to tell.
        fake_->setState(wifi, kActivated, viaStateChanged);
        QTest::qWait(50);
        QCOMPARE(notified.size(), std::size_t(2));
        NotificationCenter::defaultCenter().removeObserver(observer);
    }

    void deviceHeardOfOnlyBySignalsIsRead() {
        // A device whose reading was lost (or never announced) is read at its next change.
        QVERIFY(fake_->claimName());
        NetworkManagerSource& source = makeSource();
        source.start();
        QTest::qWait(200); // the second look at start is over
        const QString wifi = fake_->addDevice(kWifi, kDisconnected, false);
        // Announced by no signal and sent via PropertiesChanged, so the source must read the
        // unknown device itself.
        fake_->setState(wifi, kActivated, false);
        QTRY_COMPARE(source.status(), NetworkStatus::ReachableViaWiFi);
    }

    void serviceComesAndGoes() {
        fake_->addDevice(kWifi, kActivated, false);
        NetworkManagerSource& source = makeSource();
        // The name is not claimed yet, so the source must notice when the name gets an owner
        // later.
        source.start(); // not on the bus yet
        QCOMPARE(source.status(), NetworkStatus::NotReachable);

        QVERIFY(fake_->claimName());
        QTRY_COMPARE(source.status(), NetworkStatus::ReachableViaWiFi);
        QVERIFY(fake_->releaseName());
        QTRY_COMPARE(source.status(), NetworkStatus::NotReachable);
        QVERIFY(fake_->claimName());
        QTRY_COMPARE(source.status(), NetworkStatus::ReachableViaWiFi);
        // 3 counts the WiFi, NotReachable and WiFi transitions; the NotReachable found at start
        // adds no call, unlike wifiActivatedAtStart where start found WiFi and counted once.
        QCOMPARE(changes_, 3);
    }

    void hungServiceDoesNotHoldStart() {
        fake_->addDevice(kWifi, kActivated, false);
        QVERIFY(fake_->claimName());
        constexpr int hangMs = 3000;
        // Queued before the source exists, so every reply start asks for is held for 3000 ms.
        fake_->hang(hangMs);
        NetworkManagerSource& source = makeSource();
        QElapsedTimer clock;
        clock.start();
        source.start();
        // start must return within half the hang, here under 1500 ms.
        QVERIFY2(clock.elapsed() < hangMs / 2, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(source.status(), NetworkStatus::NotReachable);
        // Asked again without waiting: the answer comes once the service is back.
        QTRY_COMPARE_WITH_TIMEOUT(source.status(), NetworkStatus::ReachableViaWiFi, 3 * hangMs);
    }

    void stoppedSourceIsSilent() {
        const QString wifi = fake_->addDevice(kWifi, kActivated, false);
        QVERIFY(fake_->claimName());
        NetworkManagerSource& source = makeSource();
        source.start();
        QTest::qWait(20);
        const int before = changes_;
        // After stop, neither the state change nor the announced modem may call the handler, and
        // status() keeps the last value read.
        source.stop();
        fake_->setState(wifi, kDisconnected, true);
        fake_->addDevice(kModem, kActivated, true);
        QTest::qWait(100);
        QCOMPARE(changes_, before);
        QCOMPARE(source.status(), NetworkStatus::ReachableViaWiFi);
        // Started again, it reads NetworkManager afresh.
        source.start();
        // start reads NetworkManager again before it returns: Wi-Fi is now disconnected and the
        // modem activated, so the answer is WWAN.
        QCOMPARE(source.status(), NetworkStatus::ReachableViaWWAN);
    }
};

// Runs the test case under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(NetworkManagerSourceTest)
#include "NetworkManagerSourceTest.moc"
