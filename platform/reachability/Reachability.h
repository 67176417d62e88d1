#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavrel {

enum class NetworkStatus { NotReachable, ReachableViaWiFi, ReachableViaWWAN };

// Posted on the default notification center, on the main thread, with the monitor as sender,
// whenever a started monitor's status changes.
extern const char* const kReachabilityChangedNotification;

// Where a monitor learns the state of the links. The default is NetworkManager over D-Bus when
// it runs, else the kernel's view of the interfaces; tests install one they flip by hand.
class LinkSource {
  public:
    virtual ~LinkSource();
    virtual NetworkStatus status() const = 0;
    // Called (on any thread) after the status may have changed; set once by the monitor.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // For the log: "NetworkManager", "sysfs", "forced", "test".
    virtual std::string name() const = 0;
};

// Watches the local Wi-Fi link: not reachable, reachable through Wi-Fi, or through a cellular
// (WWAN) modem.
class Reachability {
  public:
    // A monitor on the process's link source (see setSourceFactory, forceStatus).
    static std::unique_ptr<Reachability> reachabilityForLocalWiFi();
    explicit Reachability(std::unique_ptr<LinkSource> source);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // Starts change notifications; true when they could be started.
    bool startNotifier();
    void stopNotifier();
    NetworkStatus currentReachabilityStatus() const;
    const LinkSource& source() const { return *source_; }

    // The user's --network switch: every monitor made afterwards reports `status` and never
    // changes. nullopt goes back to the real sources.
    static void forceStatus(std::optional<NetworkStatus> status);
    // Parses "wifi", "cellular" or "none"; nullopt for anything else.
    static std::optional<NetworkStatus> parseStatus(const std::string& text);
    // Tests: every monitor made afterwards takes its source from `factory` (null: the default).
    static void setSourceFactory(std::function<std::unique_ptr<LinkSource>()> factory);

  private:
    std::unique_ptr<LinkSource> source_;
    NetworkStatus last_ = NetworkStatus::NotReachable;
    bool started_ = false;
    std::shared_ptr<bool> alive_;
};

} // namespace tavrel
