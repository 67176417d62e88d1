/*
 * Tracks NetworkManager's devices over the system bus and turns them into a NetworkStatus. start()
 * reads every device once with short blocking waits, subscribes to device signals and to owner
 * changes of the service name, then reads again without waiting. After that, updates come from
 * signals and asynchronous replies handled on the main thread. Each device's type and state sit in
 * devices_, keyed by object path, and every change funnels into evaluate(), which calls the
 * handler only when the status differs. generation_ is bumped on stop() and when the service
 * leaves the bus, so replies to older requests are dropped.
 */
#include "NetworkManagerSource.h"

#include "platform/log/PlatformLog.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <memory>
#include <set>
#include <vector>

namespace tavrel {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Compared with the DeviceType and State values that GetAll returns; evaluate() only looks at
// devices in the activated state.
constexpr uint kDeviceTypeWifi = 2;
constexpr uint kDeviceTypeModem = 8;
constexpr uint kStateActivated = 100;

// start() runs on the main thread at launch: it waits this long per request at most.
constexpr int kShortTimeoutMs = 250;
// Requests nobody waits for may take longer (a busy NetworkManager answers late).
constexpr int kAsyncTimeoutMs = 10000;

// Asks the NetworkManager object for its devices; the reply is read as a list of object paths.
QDBusMessage getDevices() {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetDevices");
}

// A missing service is expected on machines without NetworkManager, so it is logged plainly; every
// other error is a warning that names the request.
void logFailure(const char* what, const QDBusError& error) {
    if (error.type() == QDBusError::ServiceUnknown)
        platformLog("Reachability: NetworkManager is not on the bus");
    else
        platformLogAt(tavrel::LogLevel::Warning, "Reachability: NetworkManager: %s failed (%s)",
                      what, qPrintable(error.message()));
}

// Reads all properties of the Device interface at `path` in one call; takeDevice() keeps only
// DeviceType and State.
QDBusMessage getAll(const QString& path) {
    QDBusMessage msg = QDBusMessage::createMethodCall(kService, path, kProperties, "GetAll");
    msg << kDeviceInterface;
    return msg;
}

} // namespace

NetworkManagerSource::NetworkManagerSource(QDBusConnection bus) : bus_(std::move(bus)) {
    // QtDBus learns its own types (object paths) lazily, and a slot taking one cannot be
    // connected before: a connection's first subscriptions would fail.
    QDBusMetaType::typeToSignature(QMetaType::fromType<QDBusObjectPath>());
}

NetworkManagerSource::~NetworkManagerSource() {
    stop();
}

// Blocks for at most the short timeout; a down bus, a failed or timed-out call, or a reply without
// an argument all answer false.
bool NetworkManagerSource::isRunning(const QDBusConnection& bus) {
    if (!bus.isConnected())
        return false;
    QDBusMessage msg = QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner");
    msg << kService;
    const QDBusMessage reply = bus.call(msg, QDBus::Block, kShortTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().toBool();
}

void NetworkManagerSource::setChangeHandler(std::function<void()> handler) {
    handler_ = std::move(handler);
}

// Runs once until stop(). Without a bus connection it logs and returns with started_ set, so
// status() stays at its last value and stop() still resets the flag.
void NetworkManagerSource::start() {
    if (started_)
        return;
    started_ = true;
    if (!bus_.isConnected()) {
        platformLog("Reachability: NetworkManager: no bus connection (%s)",
                    qPrintable(bus_.lastError().message()));
        return;
    }
    // Parented to `this` and deleted in stop(); reports NetworkManager leaving or coming back
    // through onOwnerChanged.
    watcher_ =
        new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &NetworkManagerSource::onOwnerChanged);
    // Subscribing before the first read means a change between the read and the subscription is
    // not lost; a failed subscription is only logged, and the devices are still read.
    if (!connectSignals(true))
        platformLogAt(tavrel::LogLevel::Warning,
                      "Reachability: NetworkManager: cannot follow device signals (%s)",
                      qPrintable(bus_.lastError().message()));
    // An answer at once for the caller, then again without waiting: signals that came in
    // while we waited are older than the replies but are handled after them.
    refreshNow();
    refresh();
}

void NetworkManagerSource::stop() {
    if (!started_)
        return;
    started_ = false;
    // Any reply still in flight carries the old generation and is ignored when it arrives.
    ++generation_;
    delete watcher_;
    watcher_ = nullptr;
    if (bus_.isConnected())
        connectSignals(false);
}

// Connects or disconnects the same four matches with the same arguments, so stop() removes exactly
// what start() added. Each call is made before `&& ok`, so one failure does not skip the rest, and
// the result is false if any of them failed.
bool NetworkManagerSource::connectSignals(bool on) {
    // Signals from any device path; only the devices we know of count. Matched without a
    // sender and checked against the owner we follow ourselves, so subscribing never waits
    // for the bus to name NetworkManager's owner.
    struct Subscription {
        QString path, interface, name;
        // For PropertiesChanged the bus matches the first argument against the Device interface,
        // so changes on other interfaces are not delivered.
        QStringList argumentMatch;
        const char* slot;
    };
    const Subscription subscriptions[] = {
        {kPath, kInterface, "DeviceAdded", {}, SLOT(onDeviceAdded(QDBusObjectPath, QDBusMessage))},
        {kPath,
         kInterface,
         "DeviceRemoved",
         {},
         SLOT(onDeviceRemoved(QDBusObjectPath, QDBusMessage))},
        {{},
         kDeviceInterface,
         "StateChanged",
         {},
         SLOT(onStateChanged(uint, uint, uint, QDBusMessage))},
        {{},
         kProperties,
         "PropertiesChanged",
         {kDeviceInterface},
         SLOT(onPropertiesChanged(QString, QVariantMap, QStringList, QDBusMessage))},
    };
    bool ok = true;
    for (const Subscription& s : subscriptions) {
        ok = (on ? bus_.connect(QString(), s.path, s.interface, s.name, s.argumentMatch, QString(),
                                this, s.slot)
                 : bus_.disconnect(QString(), s.path, s.interface, s.name, s.argumentMatch,
                                   QString(), this, s.slot)) &&
             ok;
    }
    return ok;
}

void NetworkManagerSource::refreshNow() {
    const std::uint64_t generation = generation_;
    // waitForFinished blocks the calling thread for up to kShortTimeoutMs.
    QDBusPendingCall call = bus_.asyncCall(getDevices(), kShortTimeoutMs);
    call.waitForFinished();
    QDBusPendingReply<QList<QDBusObjectPath>> reply = call;
    // The status is judged even on error: a missing service clears the devices, any other error
    // keeps whatever devices_ holds, and evaluate() sets status_ before start() returns.
    if (reply.isError()) {
        logFailure("GetDevices", reply.error());
        if (reply.error().type() == QDBusError::ServiceUnknown)
            devices_.clear();
        evaluate();
        return;
    }
    // The unique bus name that answered; fromOwner() accepts signals only from it, so signals that
    // came before this point are ignored.
    owner_ = reply.reply().service();
    // All requests go out at once, so this waits about one timeout in all.
    std::vector<std::pair<QString, QDBusPendingCall>> calls;
    for (const QDBusObjectPath& path : reply.value())
        calls.emplace_back(path.path(), bus_.asyncCall(getAll(path.path()), kShortTimeoutMs));
    // Cleared only once the list has arrived, then refilled from the replies; a device whose
    // GetAll timed out stays absent until a later state change reads it.
    devices_.clear();
    for (auto& [path, deviceCall] : calls) {
        deviceCall.waitForFinished();
        takeDevice(generation, path, deviceCall);
    }
    platformLog("Reachability: NetworkManager: %d devices", static_cast<int>(calls.size()));
    evaluate();
}

void NetworkManagerSource::refresh() {
    const std::uint64_t generation = generation_;
    // Parented to `this` and freed with deleteLater() once finished, or together with the source.
    auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(getDevices(), kAsyncTimeoutMs), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                // A stop or an owner change since the request makes this reply stale.
                if (generation != generation_)
                    return;
                QDBusPendingReply<QList<QDBusObjectPath>> reply = *w;
                if (reply.isError()) {
                    logFailure("GetDevices", reply.error());
                    // Only a missing service clears the devices; a timeout or other error keeps
                    // the last known ones and the status unchanged.
                    if (reply.error().type() == QDBusError::ServiceUnknown) {
                        devices_.clear();
                        evaluate();
                    }
                    return;
                }
                owner_ = reply.reply().service();
                // Known devices keep their state until their new one arrives, so the status
                // never passes through "not reachable" on the way; the batch is judged whole.
                std::set<QString> paths;
                for (const QDBusObjectPath& path : reply.value())
                    paths.insert(path.path());
                // Devices absent from the new list go at once. For example, known {A, B} with the
                // list {B, C} drops A, keeps B's old state while it is read again, and adds C when
                // its reply comes.
                std::erase_if(devices_, [&](const auto& d) { return paths.count(d.first) == 0; });
                // Shared by every fetch in this batch: three paths start it at 3, and evaluate()
                // runs once, after the third reply, whether that reply was taken or dropped.
                auto remaining = std::make_shared<std::size_t>(paths.size());
                for (const QString& path : paths)
                    fetchDevice(generation, path, remaining);
                // With no devices listed, no fetch will call evaluate(), so it runs here; after
                // the erase above it reports NotReachable.
                if (paths.empty())
                    evaluate();
            });
}

// Asynchronous GetAll for one device. With a null `remaining`, as in the signal-driven reads,
// evaluate() runs after every reply.
void NetworkManagerSource::fetchDevice(std::uint64_t generation, const QString& path,
                                       std::shared_ptr<std::size_t> remaining) {
    auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(getAll(path), kAsyncTimeoutMs), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this,
            [this, generation, path, remaining](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                takeDevice(generation, path, *w);
                if (!remaining || --*remaining == 0)
                    evaluate();
            });
}

void NetworkManagerSource::takeDevice(std::uint64_t generation, const QString& path,
                                      const QDBusPendingCall& call) {
    // A stale reply changes nothing, not even an erase.
    if (generation != generation_)
        return;
    QDBusPendingReply<QVariantMap> reply = call;
    if (reply.isError()) {
        logFailure(qPrintable("GetAll " + path), reply.error());
        // Gone (DeviceRemoved follows) or not a device: it does not count. A late answer
        // keeps what we knew; the device's next state change reads it again.
        const QDBusError::ErrorType type = reply.error().type();
        // Any other error removes the device; a timed-out read leaves an existing entry as it was.
        if (type != QDBusError::NoReply && type != QDBusError::Timeout)
            devices_.erase(path);
        return;
    }
    const QVariantMap properties = reply.value();
    // Inserts or overwrites. A missing property reads as 0, which matches neither device type
    // above nor the activated state.
    devices_[path] =
        Device{properties.value("DeviceType").toUInt(), properties.value("State").toUInt()};
}

void NetworkManagerSource::onDeviceAdded(const QDBusObjectPath& path, const QDBusMessage& message) {
    if (!fromOwner(message))
        return;
    // The current generation drops the reply if the source stops first; a new device can only
    // change the status once its properties arrive.
    fetchDevice(generation_, path.path(), nullptr);
}

void NetworkManagerSource::onDeviceRemoved(const QDBusObjectPath& path,
                                           const QDBusMessage& message) {
    if (!fromOwner(message))
        return;
    // erase returns the number of entries removed, so an unknown path triggers no evaluation.
    if (devices_.erase(path.path()) > 0)
        evaluate();
}

// StateChanged is matched on every path, so message.path() names the device; the old state and the
// reason are not used.
void NetworkManagerSource::onStateChanged(uint newState, uint, uint, const QDBusMessage& message) {
    if (!fromOwner(message))
        return;
    setState(message.path(), newState);
}

void NetworkManagerSource::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                               const QStringList&, const QDBusMessage& message) {
    // Changes that do not include State are ignored.
    if (!fromOwner(message) || interface != kDeviceInterface || !changed.contains("State"))
        return;
    setState(message.path(), changed.value("State").toUInt());
}

void NetworkManagerSource::setState(const QString& path, uint state) {
    auto it = devices_.find(path);
    if (it == devices_.end()) {
        // A device whose reading failed or is still on its way: read it (again).
        fetchDevice(generation_, path, nullptr);
        return;
    }
    it->second.state = state;
    evaluate();
}

void NetworkManagerSource::onOwnerChanged(const QString&, const QString&, const QString& newOwner) {
    // Set first, so signals from the new owner pass fromOwner() even before refresh() answers; an
    // empty owner makes fromOwner() reject every signal.
    owner_ = newOwner;
    if (newOwner.isEmpty()) {
        platformLog("Reachability: NetworkManager left the bus");
        // Drops the replies owed by the vanished owner; with no devices left, the status falls to
        // NotReachable.
        ++generation_;
        devices_.clear();
        evaluate();
        return;
    }
    platformLog("Reachability: NetworkManager is on the bus");
    refresh();
}

bool NetworkManagerSource::fromOwner(const QDBusMessage& message) const {
    // False while no owner is known, for example before the first GetDevices reply or after
    // NetworkManager left.
    return !owner_.isEmpty() && message.service() == owner_;
}

// An activated Wi-Fi device wins at once; an activated modem gives cellular, but the loop goes on
// looking for Wi-Fi. For example, an activated modem plus a Wi-Fi device in another state gives
// ReachableViaWWAN.
void NetworkManagerSource::evaluate() {
    NetworkStatus now = NetworkStatus::NotReachable;
    for (const auto& [path, device] : devices_) {
        if (device.state != kStateActivated)
            continue;
        if (device.type == kDeviceTypeWifi) {
            now = NetworkStatus::ReachableViaWiFi;
            break;
        }
        if (device.type == kDeviceTypeModem)
            now = NetworkStatus::ReachableViaWWAN;
    }
    // exchange returns the previous status, so the handler runs only on a real change; status()
    // reads the atomic without a lock.
    if (status_.exchange(now) != now && handler_)
        handler_();
}

} // namespace tavrel
