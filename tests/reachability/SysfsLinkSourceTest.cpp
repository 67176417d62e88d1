/*
 * Tests SysfsLinkSource by building a fake /sys/class/net tree in a temporary folder and pointing
 * the source at it. For each interface, makeTree writes a device folder with uevent, operstate, an
 * optional carrier, flags and a marker for the wireless kinds, and links it from class/net.
 * setLink later rewrites operstate and carrier. readsTheTree checks status() on a fixed tree, and
 * the poll and netlink tests check how changes are delivered and which watch mode start picks.
 */
#include "platform/reachability/SysfsLinkSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavrel;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(NetworkStatus)

namespace {

// One interface as the kernel shows it. Empty attributes are left out, as sysfs leaves
// `carrier` unreadable on a link that is down.
struct Interface {
    QString name;
    QString kind; // "wireless", "phy80211", "wwan" (DEVTYPE in uevent) or "" for wired
    QString operstate;
    QString carrier;
    // Written to flags for every interface; rows that need another value give their own.
    QString flags = "0x1003";
};
using Interfaces = QList<Interface>;

void writeFile(const QString& path, const QString& text) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    // Each value ends with a newline, the way sysfs files do.
    file.write((text + "\n").toUtf8());
}

// Like /sys/class/net: a folder of links to the devices' folders elsewhere.
void makeTree(const QString& base, const Interfaces& interfaces) {
    QVERIFY(QDir().mkpath(base + "/class/net"));
    for (const Interface& i : interfaces) {
        const QString device = base + "/devices/" + i.name;
        QVERIFY(QDir().mkpath(device));
        QVERIFY(QFile::link(device, base + "/class/net/" + i.name));
        writeFile(device + "/uevent",
                  "INTERFACE=" + i.name + (i.kind == "wwan" ? "\nDEVTYPE=wwan" : ""));
        // Wireless is marked either by a wireless folder or by a phy80211 link, one per kind.
        if (i.kind == "wireless")
            QVERIFY(QDir().mkpath(device + "/wireless"));
        if (i.kind == "phy80211")
            QVERIFY(QFile::link(base + "/devices", device + "/phy80211"));
        writeFile(device + "/operstate", i.operstate);
        if (!i.carrier.isEmpty())
            writeFile(device + "/carrier", i.carrier);
        writeFile(device + "/flags", i.flags);
    }
}

void setLink(const QString& base, const QString& name, const QString& operstate,
             const QString& carrier) {
    writeFile(base + "/devices/" + name + "/operstate", operstate);
    // carrier is removed first, so an empty value leaves it unreadable, as on a link that is down.
    QFile::remove(base + "/devices/" + name + "/carrier");
    if (!carrier.isEmpty())
        writeFile(base + "/devices/" + name + "/carrier", carrier);
}

bool netlinkAvailable() {
    // Tries to open a NETLINK_ROUTE socket and bind it to link messages; the result is true only
    // if both steps succeed, and the socket is closed either way.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = 1; // RTMGRP_LINK
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound;
}

} // namespace

class SysfsLinkSourceTest : public QObject {
    Q_OBJECT

  private slots:
    void readsTheTree_data() {
        QTest::addColumn<Interfaces>("interfaces");
        QTest::addColumn<NetworkStatus>("expected");
        const Interface lo{"lo", "", "unknown", "1", "0x9"};
        const Interface wlanUp{"wlan0", "wireless", "up", "1"};
        // No kind, so nothing but the name marks it; the rows show wwan0 counts as a modem, while
        // wlan9 with no kind is not counted as Wi-Fi.
        const Interface wwanUp{"wwan0", "", "up", "1"};
        using S = NetworkStatus;
        QTest::newRow("no interfaces") << Interfaces{} << S::NotReachable;
        QTest::newRow("loopback only") << Interfaces{lo} << S::NotReachable;
        QTest::newRow("wlan0 up with carrier") << Interfaces{lo, wlanUp} << S::ReachableViaWiFi;
        QTest::newRow("wireless by phy80211")
            << Interfaces{{"wlp2s0", "phy80211", "up", "1"}} << S::ReachableViaWiFi;
        QTest::newRow("wlan0 down")
            << Interfaces{{"wlan0", "wireless", "down", "", "0x1002"}} << S::NotReachable;
        QTest::newRow("wlan0 up, carrier 0")
            << Interfaces{{"wlan0", "wireless", "up", "0"}} << S::NotReachable;
        QTest::newRow("wlan0 dormant")
            << Interfaces{{"wlan0", "wireless", "dormant", "1"}} << S::NotReachable;
        // A wired interface that is up still gives NotReachable.
        QTest::newRow("only eth0 up") << Interfaces{lo, {"eth0", "", "up", "1"}} << S::NotReachable;
        QTest::newRow("wlan-like name, not wireless")
            << Interfaces{{"wlan9", "", "up", "1"}} << S::NotReachable;
        QTest::newRow("wwan0 up") << Interfaces{lo, wwanUp} << S::ReachableViaWWAN;
        QTest::newRow("wwan0 down")
            << Interfaces{{"wwan0", "", "down", "", "0x1002"}} << S::NotReachable;
        QTest::newRow("modem by DEVTYPE")
            << Interfaces{{"mhi_hwip0", "wwan", "up", "1"}} << S::ReachableViaWWAN;
        // These two operstate "unknown" rows differ only in carrier and flags, and the status
        // follows them.
        QTest::newRow("raw-ip modem, operstate unknown, up")
            << Interfaces{{"wwan0", "", "unknown", "1", "0x10d1"}} << S::ReachableViaWWAN;
        QTest::newRow("raw-ip modem, operstate unknown, down")
            << Interfaces{{"wwan0", "", "unknown", "", "0x1090"}} << S::NotReachable;
        // With both up, Wi-Fi wins over the modem.
        QTest::newRow("Wi-Fi and wwan") << Interfaces{wwanUp, wlanUp} << S::ReachableViaWiFi;
        QTest::newRow("wwan up, Wi-Fi down")
            << Interfaces{{"wlan0", "wireless", "down", ""}, wwanUp} << S::ReachableViaWWAN;
    }
    void readsTheTree() {
        QFETCH(Interfaces, interfaces);
        QFETCH(NetworkStatus, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        makeTree(dir.path(), interfaces);
        // status() is read without start, straight from the tree.
        SysfsLinkSource source((dir.path() + "/class/net").toStdString());
        QCOMPARE(source.status(), expected);
    }

    void missingRootIsNotReachable() {
        QTemporaryDir dir;
        // The root folder does not exist; status() must give NotReachable.
        SysfsLinkSource source((dir.path() + "/absent").toStdString());
        QCOMPARE(source.status(), NetworkStatus::NotReachable);
    }

    void pollSeesChanges() {
        QTemporaryDir dir;
        makeTree(dir.path(), {{"wlan0", "wireless", "down", ""}});
        // Forced to poll every 20 ms, so the test does not depend on netlink.
        SysfsLinkSource source((dir.path() + "/class/net").toStdString(),
                               SysfsLinkSource::Watch::Poll, 20ms);
        int calls = 0;
        bool onMainThread = true;
        source.setChangeHandler([&] {
            ++calls;
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        });
        source.start();
        QCOMPARE(source.watching(), SysfsLinkSource::Watch::Poll);

        setLink(dir.path(), "wlan0", "up", "1");
        QTRY_COMPARE(calls, 1);
        QCOMPARE(source.status(), NetworkStatus::ReachableViaWiFi);
        // Rewritten with the same values: several polls pass, nothing to tell.
        setLink(dir.path(), "wlan0", "up", "1");
        QTest::qWait(100);
        QCOMPARE(calls, 1);
        setLink(dir.path(), "wlan0", "up", "0");
        QTRY_COMPARE(calls, 2);
        QVERIFY(onMainThread);

        // After stop, a real change (carrier back to 1) must not call the handler.
        source.stop();
        setLink(dir.path(), "wlan0", "up", "1");
        QTest::qWait(100);
        QCOMPARE(calls, 2);
    }

    void netlinkOrPoll() {
        // Netlink is used wherever the kernel lets us listen, else the poll takes over.
        QTemporaryDir dir;
        makeTree(dir.path(), {});
        SysfsLinkSource source((dir.path() + "/class/net").toStdString());
        source.setChangeHandler([] {});
        source.start();
        // The expected mode comes from the same socket probe, so the test passes on hosts with or
        // without netlink.
        QCOMPARE(source.watching(), netlinkAvailable() ? SysfsLinkSource::Watch::Netlink
                                                       : SysfsLinkSource::Watch::Poll);
        source.stop();
        // A second start after stop must work, and stop must work again.
        source.start(); // and again after a stop
        source.stop();
    }
};

QTEST_GUILESS_MAIN(SysfsLinkSourceTest)
#include "SysfsLinkSourceTest.moc"
