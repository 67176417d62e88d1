#pragma once

#include "Reachability.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

class QDBusMessage;
class QDBusObjectPath;
class QDBusPendingCall;
class QDBusServiceWatcher;

namespace tavrel {

// NetworkManager's devices over D-Bus: an activated Wi-Fi device means Wi-Fi, else an
// activated modem means cellular. Follows devices coming and going and their states, and
// NetworkManager leaving the bus (not reachable) and coming back. Lives on the main thread;
// only start() waits for replies, each for a short time, and the handler runs there.
class NetworkManagerSource : public QObject, public LinkSource {
    Q_OBJECT
  public:
    // The bus is injectable so tests can serve a NetworkManager of their own.
    explicit NetworkManagerSource(QDBusConnection bus = QDBusConnection::systemBus());
    ~NetworkManagerSource() override;

    // Whether NetworkManager owns its name on `bus`; asks with a short timeout.
    static bool isRunning(const QDBusConnection& bus);

    NetworkStatus status() const override { return status_.load(); }
    void setChangeHandler(std::function<void()> handler) override;
    void start() override;
    void stop() override;
    std::string name() const override { return "NetworkManager"; }

  private slots:
    void onDeviceAdded(const QDBusObjectPath& path, const QDBusMessage& message);
    void onDeviceRemoved(const QDBusObjectPath& path, const QDBusMessage& message);
    void onStateChanged(uint newState, uint oldState, uint reason, const QDBusMessage& message);
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated, const QDBusMessage& message);
    void onOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

  private:
    struct Device {
        uint type = 0;
        uint state = 0;
    };

    bool connectSignals(bool on);
    // Reads every device, waiting for replies with short timeouts (start only).
    void refreshNow();
    // Reads every device again without waiting.
    void refresh();
    // `remaining` counts a refresh's outstanding devices: the status is judged when it is 0.
    void fetchDevice(std::uint64_t generation, const QString& path,
                     std::shared_ptr<std::size_t> remaining);
    void takeDevice(std::uint64_t generation, const QString& path, const QDBusPendingCall& call);
    void setState(const QString& path, uint state);
    // Whether a signal comes from the NetworkManager we follow (its unique bus name).
    bool fromOwner(const QDBusMessage& message) const;
    void evaluate();

    QDBusConnection bus_;
    QDBusServiceWatcher* watcher_ = nullptr;
    std::function<void()> handler_;
    QString owner_;
    std::map<QString, Device> devices_;
    // Replies to requests made before a stop or before NetworkManager left are dropped.
    std::uint64_t generation_ = 0;
    bool started_ = false;
    std::atomic<NetworkStatus> status_{NetworkStatus::NotReachable};
};

} // namespace tavrel
