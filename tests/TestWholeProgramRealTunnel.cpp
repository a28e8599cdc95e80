/*
 * Each test builds the real MainWindow, signs in through the login page with the demo account,
 * clicks Connect and waits for the ConnectionController to report Connected. It then disturbs the
 * system from outside with ip, nft or the server's WireGuard link, and checks the status pill
 * text, the VpnManager state, what is reachable and the demo service's request log. initTestCase
 * has to run first: it fails without the demo service log and moves settings and runtime files
 * into configHome. That one folder and the one service log are shared by every test in the run, so
 * the log's counts build up from test to test.
 */
#include "ClientSetUp.h"
#include "MainWindowDriver.h"
#include "RealSystem.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "controllers/ConnectionController.h"
#include "platform/NetworkMonitor.h"
#include "session/Session.h"
#include "storage/AppSettings.h"
#include "ui/MainForm.h"
#include "vpn/VpnManager.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

// The whole program with real tools: inside the client namespace of
// tests/helpers/with-tunnel-namespaces, against the demo service that hands out configurations
// for the real WireGuard peer in the server namespace. CTest runs it only as root.
class TestWholeProgramRealTunnel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void signInConnectCarryTrafficAndDisconnect();
    void killSwitchOnFromTheLoginPageToQuit();
    void lostNetworkWaitsThenReconnects();
    void stoppedPeerShowsTheConnectionUnstable();
    void lostTunnelIsMadeAgainUnderTheBlock();

private:
    static bool signIn(MainWindow &window)
    {
        return signInThroughLoginPage(window, "demo@corvane.test", "demo-password");
    }
    // Clicks Connect and waits for the tunnel to come up.
    static bool connectTunnel(MainWindow &window);
    static bool reachable(const QString &address);

    QTemporaryDir configHome;
};

// Refuses to run without the demo service log, because later tests count connect and disconnect
// requests in it. The environment is set here, before any MainWindow exists.
void TestWholeProgramRealTunnel::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("CORVANE_DEMO_SERVICE_LOG"),
             "run through tests/helpers/with-tunnel-namespaces with CORVANE_TUNNEL_SERVICE=demo");
    initResourceTree();
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    keepRuntimeFilesUnder(configHome);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("CORVANE_BRAND_DOMAIN", "corvane.example");
}

// The && means no wait happens if the click fails. The controller is looked up through MainForm's
// session before the click, and its state is polled for up to 30000 ms.
bool TestWholeProgramRealTunnel::connectTunnel(MainWindow &window)
{
    // Connected: the tunnel is up and its peer answered.
    ConnectionController *connection = window.findChild<MainForm *>()->session()->connection();
    return clickConnectButton(window) &&
           QTest::qWaitFor(
               [connection] {
                   return connection->state() == ConnectionController::State::Connected;
               },
               30000);
}

bool TestWholeProgramRealTunnel::reachable(const QString &address)
{
    // qEnvironmentVariableIntValue gives 0 for an unset or non-numeric variable, so a missing port
    // becomes port 0.
    return tcpReachable(address, quint16(qEnvironmentVariableIntValue("CORVANE_SERVICE_PORT")));
}

void TestWholeProgramRealTunnel::signInConnectCarryTrafficAndDisconnect()
{
    MainWindow window;
    window.show();
    QVERIFY(signIn(window));

    auto *home = window.findChild<MainForm *>();
    auto *button = window.findChild<QPushButton *>("pushButtonChangeConnectionState");
    QVERIFY(connectTunnel(window));
    QCOMPARE(window.findChild<QLabel *>("labelStatusPillText")->text(),
             QStringLiteral("Protected"));

    // Five echoes, 0.2 s apart, through the tunnel give the rate poll traffic to report. The
    // download label then has to show a rate ending in Mbps.
    QCOMPARE(runProgram("ping", {"-n", "-c", "5", "-i", "0.2", "-W", "2", "10.66.66.1"}), 0);
    auto *download = window.findChild<QLabel *>("labelDownloadSpeed");
    QTRY_VERIFY_WITH_TIMEOUT(download->text().endsWith("Mbps"), 10000);

    // The same button disconnects once the tunnel is up.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->tunnel()->connectionState(),
                              int(ConnectionState::Disconnected), 20000);
    // A nonzero exit from ip link show means vpn_wg0 no longer exists.
    QVERIFY(runProgram("ip", {"link", "show", "vpn_wg0"}) != 0);
    // The log is read again on each call because another process writes it.
    const auto serviceLog = [] {
        QFile log(qEnvironmentVariable("CORVANE_DEMO_SERVICE_LOG"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    };
    // Exactly one accepted connect and one disconnect show that the disconnect was asked for once
    // and not repeated.
    QTRY_VERIFY_WITH_TIMEOUT(serviceLog().contains("POST /api/client/disconnect 200"), 5000);
    QCOMPARE(serviceLog().count("POST /api/client/disconnect"), 1);
    QCOMPARE(serviceLog().count("POST /api/client/connect 200"), 1);
}

// The block is in force before sign-in and lets it through; connected, only the tunnel carries
// traffic; quitting removes the tunnel and lifts the block.
void TestWholeProgramRealTunnel::killSwitchOnFromTheLoginPageToQuit()
{
    AppSettings::setSwitchState(AppSettings::KillSwitch, true);
    const QString other = qEnvironmentVariable("CORVANE_OTHER_ADDRESS");
    MainWindow window;
    window.show();
    // Checked right after show, before sign-in, so the block is already in force on the login
    // page.
    QVERIFY(programOutput("nft", {"list", "tables"}).contains("inet VPNKillSwitch"));
    QVERIFY(!reachable(other));
    QVERIFY(signIn(window));

    QVERIFY(connectTunnel(window));
    QCOMPARE(runProgram("ping", {"-n", "-c", "2", "-i", "0.2", "-W", "2", "10.66.66.1"}), 0);
    QVERIFY(!reachable(other));

    window.findChild<QSystemTrayIcon *>()->hide();
    QVERIFY(window.close());
    QVERIFY(!programOutput("nft", {"list", "tables"}).contains("VPNKillSwitch"));
    QVERIFY(!programOutput("ip", {"link", "show"}).contains("vpn_wg0"));
    QVERIFY(reachable(other));
    QFile log(qEnvironmentVariable("CORVANE_DEMO_SERVICE_LOG"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The log is shared across the run: one disconnect from signInConnectCarryTrafficAndDisconnect
    // plus this test's quit gives 2.
    QCOMPARE(log.readAll().count("POST /api/client/disconnect 200"), 2);
}

// With no default route the pill says so and nothing is asked of the service; a tunnel lost
// meanwhile is asked for again once the route returns.
void TestWholeProgramRealTunnel::lostNetworkWaitsThenReconnects()
{
    MainWindow window;
    // A short settle time lets the monitor react to the route changes below within the timeouts.
    window.findChild<NetworkMonitor *>()->setSettleMs(50);
    window.show();
    QVERIFY(signIn(window));
    auto *home = window.findChild<MainForm *>();
    VpnManager::Timings timings;
    timings.statusPollMs = 200;
    home->session()->tunnel()->setTimings(timings);
    QVERIFY(connectTunnel(window));
    auto *pill = window.findChild<QLabel *>("labelStatusPillText");
    // The spy is created after connecting, so it counts only requests made once the network goes
    // away.
    QSignalSpy requests(home->session()->connection(), &ConnectionController::requestVpnConnect);

    QCOMPARE(runProgram("ip", {"route", "del", "default"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(pill->text(), QStringLiteral("No network"), 5000);
    // The tunnel is deleted while there is no default route, so its loss falls in the offline
    // period.
    QCOMPARE(runProgram("ip", {"link", "del", "vpn_wg0"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->tunnel()->connectionState(),
                              int(ConnectionState::Error), 10000);
    // Half a second more without any request shows that nothing is asked of the service while
    // offline.
    QTest::qWait(500);
    QCOMPARE(requests.count(), 0);
    QCOMPARE(pill->text(), QStringLiteral("No network"));

    QCOMPARE(runProgram("ip", {"route", "add", "default", "via",
                               qEnvironmentVariable("CORVANE_DEFAULT_GATEWAY")}),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                              ConnectionController::State::Connected, 30000);
    // Restoring the route leads to exactly one connect request.
    QCOMPARE(requests.count(), 1);
    QCOMPARE(pill->text(), QStringLiteral("Protected"));
    QCOMPARE(runProgram("ping", {"-n", "-c", "1", "-W", "2", "10.66.66.1"}), 0);
}

// The server's peer stops: what the client sends gets no answer and no new handshake, and the
// pill says the connection is unstable (the handshake threshold shortened to seconds).
void TestWholeProgramRealTunnel::stoppedPeerShowsTheConnectionUnstable()
{
    MainWindow window;
    window.show();
    QVERIFY(signIn(window));
    auto *home = window.findChild<MainForm *>();
    VpnManager::Timings timings;
    timings.statusPollMs = 300;
    // Two seconds without a fresh handshake counts as stale. staleGiveUpMs is an hour, far beyond
    // the 15 s wait below.
    timings.staleHandshakeSeconds = 2;
    timings.staleGiveUpMs = 3600000;
    home->session()->tunnel()->setTimings(timings);
    QVERIFY(connectTunnel(window));
    QCOMPARE(runProgram("ping", {"-n", "-c", "1", "-W", "2", "10.66.66.1"}), 0);
    auto *pill = window.findChild<QLabel *>("labelStatusPillText");
    QCOMPARE(pill->text(), QStringLiteral("Protected"));

    const QString server = qEnvironmentVariable("CORVANE_SERVER_NAMESPACE");
    // Taking wgsrv down inside the server namespace stops the peer from answering, while the
    // client's own interface stays up.
    QCOMPARE(runProgram("ip", {"netns", "exec", server, "ip", "link", "set", "wgsrv", "down"}), 0);
    QUdpSocket socket;
    QTimer sending;
    // A datagram every 100 ms keeps the client sending into the tunnel, so it keeps attempting
    // handshakes that never complete.
    connect(&sending, &QTimer::timeout, this, [&socket] {
        socket.writeDatagram(QByteArray("probe"), QHostAddress(QStringLiteral("10.66.66.1")), 9);
    });
    sending.start(100);
    QTRY_COMPARE_WITH_TIMEOUT(pill->text(), QStringLiteral("Connection unstable"), 15000);
    // Unstable is shown only in the pill; the tunnel state stays Connected.
    QCOMPARE(home->session()->tunnel()->connectionState(), int(ConnectionState::Connected));
    sending.stop();
    // The peer comes back up so that the tests after this one have a working server.
    QCOMPARE(runProgram("ip", {"netns", "exec", server, "ip", "link", "set", "wgsrv", "up"}), 0);
}

// The tunnel goes away under the client with the switch on: the member sees it reconnecting and
// then connected again, and meanwhile nothing leaves for an address outside the tunnel.
void TestWholeProgramRealTunnel::lostTunnelIsMadeAgainUnderTheBlock()
{
    AppSettings::setSwitchState(AppSettings::KillSwitch, true);
    const QString other = qEnvironmentVariable("CORVANE_OTHER_ADDRESS");
    const auto port = quint16(qEnvironmentVariableIntValue("CORVANE_SERVICE_PORT"));
    MainWindow window;
    window.show();
    QVERIFY(signIn(window));
    Session *session = window.findChild<MainForm *>()->session();
    VpnManager::Timings timings;
    timings.statusPollMs = 300;
    session->tunnel()->setTimings(timings);
    QVERIFY(connectTunnel(window));
    auto *pill = window.findChild<QLabel *>("labelStatusPillText");

    // Deleting the interface with the kill switch on is meant to start a reconnect under the
    // block.
    QCOMPARE(runProgram("ip", {"link", "del", "vpn_wg0"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(pill->text(), QStringLiteral("Reconnecting..."), 10000);
    // Checked while the pill says Reconnecting, so the tunnel is down at that moment.
    QVERIFY(!tcpLeaves(other, port));
    QTRY_COMPARE_WITH_TIMEOUT(session->connection()->state(),
                              ConnectionController::State::Connected, 30000);
    QCOMPARE(pill->text(), QStringLiteral("Protected"));
    QCOMPARE(runProgram("ping", {"-n", "-c", "1", "-W", "2", "10.66.66.1"}), 0);
    // Once reconnected, the other address stays blocked because only the tunnel carries traffic.
    QVERIFY(!reachable(other));
}

QTEST_MAIN(TestWholeProgramRealTunnel)
#include "TestWholeProgramRealTunnel.moc"
