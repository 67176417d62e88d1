#pragma once

#include "Reachability.h"

#include <chrono>
#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

namespace tavrel {

// The kernel's view of the interfaces under /sys/class/net: a wireless interface that is up
// with carrier is Wi-Fi, a WWAN interface that is up is cellular. Changes are watched through
// a NETLINK_ROUTE socket on the main thread, or by a slow poll where netlink cannot be opened.
// Lives on the main thread; the change handler runs there.
class SysfsLinkSource : public LinkSource {
  public:
    enum class Watch { Netlink, Poll };

    explicit SysfsLinkSource(std::string root = "/sys/class/net", Watch watch = Watch::Netlink,
                             std::chrono::milliseconds pollInterval = std::chrono::seconds(10));
    ~SysfsLinkSource() override;

    // Reads the tree afresh.
    NetworkStatus status() const override;
    void setChangeHandler(std::function<void()> handler) override;
    void start() override;
    void stop() override;
    std::string name() const override { return "sysfs"; }

    // How changes are being watched: Netlink, or Poll when netlink was asked for but failed.
    Watch watching() const { return watching_; }

    static NetworkStatus readStatus(const std::string& root);

  private:
    bool openNetlink();
    void startPoll();
    void drainNetlink();
    void rescan();

    std::string root_;
    Watch watch_;
    Watch watching_;
    std::chrono::milliseconds pollInterval_;
    std::function<void()> handler_;
    NetworkStatus last_ = NetworkStatus::NotReachable;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> timer_;
};

} // namespace tavrel
