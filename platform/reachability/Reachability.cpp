/*
 * Builds a monitor on a link source and turns the source's change callbacks into notifications on
 * the main thread. The source is a forced status, else a test factory, else NetworkManager when it
 * owns its bus name, else sysfs. The first two are process-wide settings guarded by one mutex.
 * startNotifier() installs a handler that posts to the main loop, where the status is compared
 * with the last one and a notification goes out only on a change; a shared token lets queued tasks
 * notice the monitor is gone.
 */
#include "Reachability.h"

#include "FixedLinkSource.h"
#include "NetworkManagerSource.h"
#include "SysfsLinkSource.h"
#include "platform/log/PlatformLog.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QMetaObject>

#include <mutex>

namespace tavrel {

const char* const kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

namespace {

std::mutex gConfigMutex;
std::optional<NetworkStatus> gForced;
std::function<std::unique_ptr<LinkSource>()> gFactory;

// Any value outside the three named ones also reads as "not reachable".
const char* statusText(NetworkStatus status) {
    switch (status) {
    case NetworkStatus::ReachableViaWiFi:
        return "Wi-Fi";
    case NetworkStatus::ReachableViaWWAN:
        return "cellular";
    case NetworkStatus::NotReachable:
        break;
    }
    return "not reachable";
}

// Runs `task` on the main thread later; false when there is no main loop to run it.
bool postToMain(std::function<void()> task) {
    // Prefers the application's own run loop; otherwise it falls back to a queued call on the Qt
    // application object.
    if (RunLoop* loop = RunLoop::main()) {
        loop->post(std::move(task));
        return true;
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
        return true;
    }
    return false;
}

} // namespace

LinkSource::~LinkSource() = default;

std::unique_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
    std::unique_ptr<LinkSource> source;
    {
        std::lock_guard<std::mutex> lock(gConfigMutex);
        // A forced status wins over the factory; a factory that returns null falls through to the
        // default choice below.
        if (gForced)
            source = std::make_unique<FixedLinkSource>(*gForced);
        else if (gFactory)
            source = gFactory();
    }
    if (!source) {
        QDBusConnection bus = QDBusConnection::systemBus();
        // Blocks for up to the short D-Bus timeout.
        if (NetworkManagerSource::isRunning(bus))
            source = std::make_unique<NetworkManagerSource>(bus);
        else
            source = std::make_unique<SysfsLinkSource>();
    }
    platformLog("Reachability: links seen through %s", source->name().c_str());
    return std::make_unique<Reachability>(std::move(source));
}

Reachability::Reachability(std::unique_ptr<LinkSource> source)
    : source_(std::move(source)), alive_(std::make_shared<bool>(true)) {}

Reachability::~Reachability() {
    stopNotifier();
    // Tasks already queued by the source's handler see the token expire and do nothing.
    alive_.reset();
}

bool Reachability::startNotifier() {
    if (started_)
        return true;
    std::weak_ptr<bool> alive = alive_;
    // Installed before the main-loop check, so a failed start leaves the handler set but the
    // source not started.
    source_->setChangeHandler([this, alive] {
        // The source may call from any thread: compare and notify on the main thread only.
        postToMain([this, alive] {
            // started_ discards changes that land after stopNotifier().
            if (alive.expired() || !started_)
                return;
            const NetworkStatus now = source_->status();
            // The source may call more often than the status changes; repeats post nothing.
            if (now == last_)
                return;
            last_ = now;
            platformLog("Reachability: %s", statusText(now));
            NotificationCenter::defaultCenter().postNotification(kReachabilityChangedNotification,
                                                                 this);
        });
    });
    if (RunLoop::main() == nullptr && QCoreApplication::instance() == nullptr) {
        platformLog("Reachability: no main loop to deliver changes on");
        return false;
    }
    // last_ is read after start(), so the baseline includes what start() learned.
    source_->start();
    last_ = source_->status();
    started_ = true;
    platformLog("Reachability: watching %s links, now %s", source_->name().c_str(),
                statusText(last_));
    return true;
}

void Reachability::stopNotifier() {
    if (!started_)
        return;
    started_ = false;
    // Also reached from the destructor, so the source stops before the token expires.
    source_->stop();
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    // A stopped monitor still answers from the source, as a one-off question.
    return started_ ? last_ : source_->status();
}

void Reachability::forceStatus(std::optional<NetworkStatus> status) {
    std::lock_guard<std::mutex> lock(gConfigMutex);
    gForced = status;
}

std::optional<NetworkStatus> Reachability::parseStatus(const std::string& text) {
    // Exact, case-sensitive matches.
    if (text == "wifi")
        return NetworkStatus::ReachableViaWiFi;
    if (text == "cellular")
        return NetworkStatus::ReachableViaWWAN;
    if (text == "none")
        return NetworkStatus::NotReachable;
    return std::nullopt;
}

void Reachability::setSourceFactory(std::function<std::unique_ptr<LinkSource>()> factory) {
    std::lock_guard<std::mutex> lock(gConfigMutex);
    gFactory = std::move(factory);
}

} // namespace tavrel
