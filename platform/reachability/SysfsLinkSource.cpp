/*
 * Derives a NetworkStatus from the interface directories under a sysfs root and reports changes to
 * a handler. status() reads the whole tree again each time it is called. start() records a
 * baseline, then either listens on a NETLINK_ROUTE socket or polls on a timer; both paths end in
 * rescan(), which calls the handler only when the status moved. A netlink socket that fails while
 * running is replaced by polling from inside drainNetlink().
 */
#include "SysfsLinkSource.h"

#include "platform/log/PlatformLog.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel {

namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute; empty when it cannot be read (carrier of a down link
// fails with EINVAL).
std::string readLine(const fs::path& file) {
    // A missing or unreadable file yields an empty line, which matches no expected value.
    std::ifstream in(file);
    std::string line;
    if (in)
        std::getline(in, line);
    return line;
}

bool isWireless(const fs::path& dir) {
    std::error_code ec;
    return fs::exists(dir / "wireless", ec) || fs::exists(dir / "phy80211", ec);
}

bool isWwan(const fs::path& dir, const std::string& name) {
    // rfind at position 0 tests for the "wwan" prefix, as in "wwan0"; otherwise the uevent file
    // must name the device type.
    if (name.rfind("wwan", 0) == 0)
        return true;
    std::ifstream in(dir / "uevent");
    std::string line;
    while (std::getline(in, line)) {
        if (line == "DEVTYPE=wwan")
            return true;
    }
    return false;
}

// IFF_UP in the interface's flags ("0x1003").
bool adminUp(const fs::path& dir) {
    const std::string flags = readLine(dir / "flags");
    if (flags.empty())
        return false;
    try {
        // Base 16 accepts the "0x" prefix, and 0x1003 & 0x1 is 1, so the link is up; text that is
        // not a number throws and counts as down.
        return (std::stoul(flags, nullptr, 16) & 0x1) != 0;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

SysfsLinkSource::SysfsLinkSource(std::string root, Watch watch,
                                 std::chrono::milliseconds pollInterval)
    : root_(std::move(root)), watch_(watch), watching_(watch), pollInterval_(pollInterval) {}

SysfsLinkSource::~SysfsLinkSource() {
    stop();
}

NetworkStatus SysfsLinkSource::readStatus(const std::string& root) {
    bool cellular = false;
    std::error_code ec;
    // An iteration error ends the scan with what was found so far; a missing root gives
    // NotReachable.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        const std::string name = dir.filename().string();
        const std::string oper = readLine(dir / "operstate");
        if (isWireless(dir)) {
            // Wi-Fi needs both operstate "up" and carrier "1", and the first such interface
            // decides; cellular only records a hit, so a later Wi-Fi interface still wins.
            if (oper == "up" && readLine(dir / "carrier") == "1")
                return NetworkStatus::ReachableViaWiFi;
        } else if (isWwan(dir, name)) {
            // Raw-IP modems often never report an operstate: up by their flags then.
            if (oper == "up" || (oper == "unknown" && adminUp(dir)))
                cellular = true;
        }
    }
    return cellular ? NetworkStatus::ReachableViaWWAN : NetworkStatus::NotReachable;
}

NetworkStatus SysfsLinkSource::status() const {
    return readStatus(root_);
}

void SysfsLinkSource::setChangeHandler(std::function<void()> handler) {
    handler_ = std::move(handler);
}

void SysfsLinkSource::start() {
    // A second start keeps the watcher that is already running.
    if (notifier_ || timer_)
        return;
    // Baseline for rescan(), so the handler fires only for changes made after start.
    last_ = status();
    if (watch_ == Watch::Netlink && openNetlink()) {
        watching_ = Watch::Netlink;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drainNetlink(); });
        platformLog("Reachability: sysfs: watching %s through netlink", root_.c_str());
        return;
    }
    startPoll();
}

void SysfsLinkSource::startPoll() {
    watching_ = Watch::Poll;
    timer_ = std::make_unique<QTimer>();
    timer_->setInterval(static_cast<int>(pollInterval_.count()));
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { rescan(); });
    timer_->start();
    platformLog("Reachability: sysfs: polling %s every %lld ms", root_.c_str(),
                static_cast<long long>(pollInterval_.count()));
}

void SysfsLinkSource::stop() {
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    timer_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool SysfsLinkSource::openNetlink() {
    // Non-blocking, so drainNetlink() stops at EAGAIN instead of waiting; it joins the link and
    // IPv4 address groups.
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) {
        platformLogAt(tavrel::LogLevel::Warning, "Reachability: sysfs: no netlink socket (%s)",
                      std::strerror(errno));
        return false;
    }
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        platformLogAt(tavrel::LogLevel::Warning,
                      "Reachability: sysfs: cannot listen to netlink (%s)", std::strerror(errno));
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

void SysfsLinkSource::drainNetlink() {
    // The messages only say that something moved; the tree says what it is now. A burst (or
    // an overrun, ENOBUFS) becomes one rescan.
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        // The contents are discarded; the loop only empties the socket.
        if (got > 0)
            continue;
        if (got < 0 && errno == EINTR)
            continue;
        // EAGAIN and EWOULDBLOCK mean the socket is drained, and ENOBUFS means messages were lost;
        // all three fall through to the rescan below.
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) {
            // A socket that keeps failing would wake us for nothing: poll instead.
            platformLogAt(tavrel::LogLevel::Warning,
                          "Reachability: sysfs: netlink read failed (%s)", std::strerror(errno));
            // We are inside the notifier's own signal: it goes later.
            notifier_->setEnabled(false);
            notifier_.release()->deleteLater();
            ::close(fd_);
            fd_ = -1;
            startPoll();
        }
        break;
    }
    // Also runs after the switch to polling, so the change that woke the notifier is not missed.
    rescan();
}

void SysfsLinkSource::rescan() {
    const NetworkStatus now = status();
    if (now == last_)
        return;
    last_ = now;
    if (handler_)
        handler_();
}

} // namespace tavrel
