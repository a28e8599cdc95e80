/*
 * Checks how NetworkMonitor::hasDefaultRoute reads route tables built in the kernel's text layout
 * for IPv4 and IPv6, and what the home screen does when the machine sleeps and wakes. The wake
 * test registers logind's well-known name on a private system bus, connects a real tunnel over
 * faked tools through MainForm and its Session, then sends PrepareForSleep signals. It counts the
 * recorded ping and handshake-reading calls before and after each signal to show that going to
 * sleep changes nothing and waking triggers both at once.
 */
#include "ClientSetUp.h"
#include "FakePrograms.h"
#include "PrivateSystemBus.h"
#include "SampleConfig.h"
#include "app/Startup.h"
#include "session/Session.h"
#include "platform/NetworkMonitor.h"
#include "types/ServerData.h"
#include "ui/MainForm.h"
#include "vpn/VpnManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// No ping is set, so these servers carry no measurement until the scripted ping answers.
ServerData server(int id)
{
    ServerData record;
    record.id = id;
    record.name = record.city = QStringLiteral("City %1").arg(id);
    record.serverIp = QStringLiteral("127.0.1.%1").arg(id);
    return record;
}

// The column header of the IPv4 table; every table built here starts with it.
const char ipv4Header[] = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\t"
                          "Window\tIRTT\n";

// Everything but the interface, destination and mask is fixed, so each row differs only in what
// decides the result.
QString ipv4Route(const char *interface, const char *destination, const char *mask)
{
    return QStringLiteral("%1\t%2\t010200C0\t0003\t0\t0\t0\t%3\t0\t0\t0\n")
        .arg(QLatin1String(interface), QLatin1String(destination), QLatin1String(mask));
}

// Fills the destination, prefix length and interface into an otherwise fixed IPv6 row.
QString ipv6Route(const char *destination, const char *prefix, const char *interface)
{
    return QStringLiteral("%1 %2 00000000000000000000000000000000 00 "
                          "fd000000000000000000000000000001 00000400 00000002 00000000 00000003 "
                          "%3\n")
        .arg(QLatin1String(destination), QLatin1String(prefix), QLatin1String(interface));
}

} // namespace

// What the home screen does when the machine wakes from sleep, and how a default route is told
// from the kernel's route tables. The sleep signal comes from a stand-in for logind on a private
// system bus.
class TestConnectionEvents : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultRoute_data();
    void defaultRoute();
    void resumeReadsHealthAndSweeps();

private:
    std::unique_ptr<PrivateSystemBus> systemBus;
    QTemporaryDir dataHome;
};

void TestConnectionEvents::initTestCase()
{
    initResourceTree();
    runToolsFromPath();
    keepClientFilesUnder(dataHome);
    // The bus is started without its helper; the test stops with the bus's own log if it did not
    // start.
    systemBus = std::make_unique<PrivateSystemBus>(PrivateSystemBus::Helper::Missing);
    QVERIFY2(systemBus->isRunning(), qPrintable(systemBus->log()));
}

void TestConnectionEvents::defaultRoute_data()
{
    QTest::addColumn<QString>("ipv4");
    QTest::addColumn<QString>("ipv6");
    QTest::addColumn<bool>("online");
    // A table with the header alone and no routes.
    const QString none = ipv4Header;
    QTest::newRow("IPv4 default") << none + ipv4Route("eth0", "00000000", "00000000") << "" << true;
    QTest::newRow("only a subnet")
        << none + ipv4Route("eth0", "000200C0", "00FFFFFF") << "" << false;
    // The tunnel's interface is passed as the one to ignore, so a default through it alone does
    // not count as online.
    QTest::newRow("default through the tunnel only")
        << none + ipv4Route("vpn_wg0", "00000000", "00000000") << "" << false;
    QTest::newRow("nothing") << none << "" << false;
    QTest::newRow("IPv6 default") << none
                                  << ipv6Route("00000000000000000000000000000000", "00", "wlan0")
                                  << true;
    // The same all-zero default, on the loopback interface, does not count.
    QTest::newRow("IPv6 unreachable default on loopback")
        << none << ipv6Route("00000000000000000000000000000000", "00", "lo") << false;
    QTest::newRow("IPv6 prefix only")
        << none << ipv6Route("fd000000000000000000000000000000", "40", "wlan0") << false;
}

void TestConnectionEvents::defaultRoute()
{
    QFETCH(QString, ipv4);
    QFETCH(QString, ipv6);
    // The result is compared with the row's "online" column.
    QTEST(NetworkMonitor::hasDefaultRoute(ipv4, ipv6, "vpn_wg0"), "online");
}

// Waking from sleep reads the tunnel's handshakes and measures every server again at once,
// without waiting for the next poll or refresh; going to sleep does neither.
void TestConnectionEvents::resumeReadsHealthAndSweeps()
{
    // A named connection, so it can be closed by that name once the test is done.
    QDBusConnection logind =
        QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("logind"));
    // Holding logind's well-known name lets the client take this connection's signals as the sleep
    // signals.
    QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    FakePrograms fakes;
    // Each ping prints a summary line, so every measurement succeeds.
    fakes.script("ping", "STDOUT", "rtt min/avg/max/mdev = 1/2/3/1 ms\n");
    Session session;
    MainForm home(&session);
    home.session()->setServers({server(1), server(2)});
    // Choosing the first server ends any tunnel first; connecting waits for that, as the
    // button does.
    auto *button = home.findChild<QPushButton *>("pushButtonChangeConnectionState");
    // The button is enabled once the tunnel the server choice ended is gone, and only then is the
    // connect issued.
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QSignalSpy connected(home.session()->tunnel(), &VpnManager::connectionStateChanged);
    home.session()->tunnel()->changeConnectionState(ConnectionState::Connecting, sampleConfig());
    QVERIFY(connected.wait(5000));
    QCOMPARE(home.session()->tunnel()->connectionState(), int(ConnectionState::Connected));
    const auto count = [&fakes](const QString &prefix) {
        return fakes.calls().filter(QRegularExpression("^" + prefix)).size();
    };
    // One ping per server, two in all, from the sweep after connecting.
    QTRY_COMPARE(count("ping\t"), 2);
    // The tunnel's first handshake is read once, as it comes up.
    QTRY_VERIFY(home.session()->tunnel()->hasHandshake());
    // The baseline for the handshake readings, against which the signals below are measured.
    const int handshakeReadings = count("wg\tshow\tvpn_wg0\tlatest-handshakes");

    const auto prepareForSleep = [&logind](bool goingToSleep) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << goingToSleep;
        return logind.send(signal);
    };
    // After going to sleep and 300 ms, neither the ping count nor the handshake readings have
    // changed.
    QVERIFY(prepareForSleep(true));
    QTest::qWait(300);
    QCOMPARE(count("ping\t"), 2);
    QCOMPARE(count("wg\tshow\tvpn_wg0\tlatest-handshakes"), handshakeReadings);

    QVERIFY(prepareForSleep(false));
    // On waking, one more handshake reading and a ping for each of the two servers each follow
    // within a second.
    QTRY_COMPARE_WITH_TIMEOUT(count("wg\tshow\tvpn_wg0\tlatest-handshakes"), handshakeReadings + 1,
                              1000);
    QTRY_COMPARE_WITH_TIMEOUT(count("ping\t"), 4, 1000);
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
}

QTEST_MAIN(TestConnectionEvents)
#include "TestConnectionEvents.moc"
