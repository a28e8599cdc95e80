/*
 * Checks VpnManager and PingManager against the Windows command set by running them against
 * FakePrograms, which hands each fake tool its scripted output and exit code and records every
 * call as a tab-separated argument list. Each test builds a manager through makeManager, drives it
 * through connection or kill-switch changes, then compares the recorded calls, in order, with the
 * exact wireguard.exe, wg.exe, netsh and ping.exe command lines. init sets the service URLs and
 * makes a fresh FakePrograms before any manager exists, and cleanup drops it, so each test's call
 * record starts empty.
 */
#include "ClientSetUp.h"
#include "FakePrograms.h"
#include "SampleConfig.h"
#include "ping/PingManager.h"
#include "vpn/VpnManager.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Every connect begins with this call before its install, and every disconnect ends with it.
const QString uninstall = QStringLiteral("wireguard.exe\t/uninstalltunnelservice\tvpn_wg0");
// Every kill-switch change begins with these two deletes, whether it puts the block or lifts it.
const QStringList deleteRules = {
    QStringLiteral("netsh\tadvfirewall\tfirewall\tdelete\trule\tname=VPNKillSwitch"),
    QStringLiteral("netsh\tadvfirewall\tfirewall\tdelete\trule\tname=VPNKillSwitchAllow")};
// Blocks all outbound traffic; the variant that leaves the local network out appends a remoteip
// list to this same line.
const QString addBlock =
    QStringLiteral("netsh\tadvfirewall\tfirewall\tadd\trule\tname=VPNKillSwitch\t"
                   "dir=out\taction=block\tenable=yes\tprofile=any");

} // namespace

// The Windows command set as Windows runs it: the exact argument lists of wireguard.exe, wg.exe,
// netsh and ping.exe, through Windows builds of the fake programs, with Windows paths.
class TestWindowsTunnel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectCountsTrafficAndDisconnects();
    void failedInstallEndsInErrorAndRemovesTheService();
    void killSwitchAsFirewallRules();
    void theLocalNetworkIsLeftOutOfTheBlockOnlyWhenAllowed();
    void connectUnderTheBlockLiftsItFirst();
    void pingThroughPingExe();

private:
    std::unique_ptr<VpnManager> makeManager();

    // Made anew in init, so call counts and indexes in each test count from that test's first
    // call.
    std::unique_ptr<FakePrograms> fakes;
};

void TestWindowsTunnel::init()
{
    // makeManager reads these two variables back as the manager's service URLs.
    qputenv("CORVANE_ACCOUNT_API_URL", "http://127.0.0.1:9/graphql");
    qputenv("CORVANE_VPN_API_URL", "http://198.51.100.20:8000");
    // Qt's test mode sends standard locations, the config file's folder among them, away from the
    // user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    fakes = std::make_unique<FakePrograms>();
    runToolsFromPath();
}

void TestWindowsTunnel::cleanup()
{
    fakes.reset();
}

// Every test's manager uses the native command set; a 50 ms status poll makes traffic readings
// arrive within the waits below, and a clock tick of 3600000 ms (an hour) never comes within a
// test.
std::unique_ptr<VpnManager> TestWindowsTunnel::makeManager()
{
    auto manager = std::make_unique<VpnManager>(nullptr, Platform::CommandSet::native());
    manager->setServiceUrls({qEnvironmentVariable("CORVANE_ACCOUNT_API_URL"),
                             qEnvironmentVariable("CORVANE_VPN_API_URL")});
    VpnManager::Timings timings;
    timings.statusPollMs = 50;
    timings.clockTickMs = 3600000;
    manager->setTimings(timings);
    return manager;
}

void TestWindowsTunnel::connectCountsTrafficAndDisconnects()
{
    // Every expected command line in this file is a Windows one, so the test first checks that the
    // native set is Windows.
    QCOMPARE(Platform::CommandSet::native().kind(), Platform::CommandSet::Kind::Windows);
    auto manager = makeManager();
    const QString configPath = manager->configFilePath();
    // A Windows path the tunnel service can read, with the MTU the client sets.
    QVERIFY2(QDir::isAbsolutePath(configPath) && configPath.at(1) == ':', qPrintable(configPath));
    // A key ending in _1 answers only wg.exe's first call and the plain key every later one:
    // readings of 1000/500 bytes, then 4000/700.
    fakes->script("wg.exe", "STDOUT_1", "key\t1000\t500\n");
    fakes->script("wg.exe", "STDOUT", "key\t4000\t700\n");

    QSignalSpy states(manager.get(), &VpnManager::connectionStateChanged);
    QSignalSpy download(manager.get(), &VpnManager::updateDownloadSpeed);
    QSignalSpy upload(manager.get(), &VpnManager::updateUploadSpeed);
    manager->changeConnectionState(ConnectionState::Connecting, sampleConfig());
    QVERIFY(states.wait(5000));
    QCOMPARE(states.last().at(0).toInt(), int(ConnectionState::Connected));
    // The old service is uninstalled before the install, which names the config file with
    // backslashes.
    QCOMPARE(fakes->calls().mid(0, 2),
             (QStringList{uninstall, "wireguard.exe\t/installtunnelservice\t" +
                                         QDir::toNativeSeparators(configPath)}));
    QFile written(configPath);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().contains("MTU = 1420\n"));
    // Windows deletes no file that is open.
    written.close();

    // The second reading is 3000 bytes received and 200 sent past the first.
    QTRY_VERIFY_WITH_TIMEOUT(download.contains(QVariantList{quint64(3000)}), 5000);
    // Upload is 700 - 500 = 200, as download is 4000 - 1000 = 3000.
    QTRY_VERIFY_WITH_TIMEOUT(upload.contains(QVariantList{quint64(200)}), 5000);
    QVERIFY(!fakes->callsOf("wg.exe").isEmpty());
    // On this path every wg.exe call is a transfer reading.
    for (const QString &call : fakes->callsOf("wg.exe"))
        QCOMPARE(call, QStringLiteral("wg.exe\tshow\tvpn_wg0\ttransfer"));

    manager->changeConnectionState(ConnectionState::Disconnecting);
    QTRY_COMPARE_WITH_TIMEOUT(manager->connectionState(), int(ConnectionState::Disconnected), 5000);
    QCOMPARE(fakes->callsOf("wireguard.exe").last(), uninstall);
    // The file may go only after the disconnected state, so this waits rather than checks once.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(configPath), 5000);
}

void TestWindowsTunnel::failedInstallEndsInErrorAndRemovesTheService()
{
    auto manager = makeManager();
    fakes->script("wireguard.exe", "EXIT_2", "1");
    fakes->script("wireguard.exe", "STDERR_2", "Unable to create tunnel");
    QTest::ignoreMessage(
        QtDebugMsg, "WireGuard tunnel start failed with exit code 1 \"Unable to create tunnel\"");
    QSignalSpy states(manager.get(), &VpnManager::connectionStateChanged);
    manager->changeConnectionState(ConnectionState::Connecting, sampleConfig());
    QVERIFY(states.wait(5000));
    QCOMPARE(states.first().at(0).toInt(), int(ConnectionState::Error));
    QTRY_COMPARE_WITH_TIMEOUT(fakes->callsOf("wireguard.exe").size(), 3, 5000);
    QCOMPARE(fakes->callsOf("wireguard.exe").last(), uninstall);
}

void TestWindowsTunnel::killSwitchAsFirewallRules()
{
    auto manager = makeManager();
    manager->setKillSwitchEnabled(true);
    QVERIFY(manager->isKillSwitchActive());
    // Enabling makes three calls: the two deletes, then the block.
    QCOMPARE(fakes->calls(), deleteRules + QStringList{addBlock});

    manager->setKillSwitchEnabled(false);
    QVERIFY(!manager->isKillSwitchActive());
    // Disabling adds only the two deletes, at indexes 3 and 4.
    QCOMPARE(fakes->calls().mid(3), deleteRules);

    // A firewall that refuses the rule leaves no block counted as in force.
    fakes->script("netsh", "EXIT", "1");
    manager->setKillSwitchEnabled(true);
    // The plain EXIT key fails every later netsh call, so the add fails and the switch is not
    // counted active.
    QVERIFY(!manager->isKillSwitchActive());
    QCOMPARE(manager->killSwitchFault(), VpnManager::KillSwitchFault::FirewallRefused);
}

void TestWindowsTunnel::theLocalNetworkIsLeftOutOfTheBlockOnlyWhenAllowed()
{
    const QString leavingOutTheLocalNetwork =
        addBlock + QStringLiteral("\tremoteip=") +
        Platform::CommandSet::windowsBlockedWithLocalNetwork().join(',');
    auto manager = makeManager();
    manager->setKillSwitchEnabled(true);
    QCOMPARE(fakes->callsOf("netsh").last(), addBlock);

    // The block in force is put again at once, with and then without the local network.
    manager->setLocalNetworkAllowed(true);
    QVERIFY(manager->isKillSwitchActive());
    // Each toggle while the block is in force makes three more calls: 3 at start, 6 after
    // allowing, 9 after disallowing.
    QCOMPARE(fakes->calls().mid(3), deleteRules + QStringList{leavingOutTheLocalNetwork});
    manager->setLocalNetworkAllowed(false);
    QCOMPARE(fakes->calls().mid(6), deleteRules + QStringList{addBlock});

    // Allowed while the switch is off, it changes nothing until the block is put.
    manager->setKillSwitchEnabled(false);
    manager->setLocalNetworkAllowed(true);
    // Disabling adds two deletes (9 + 2 = 11), and allowing while off adds none.
    QCOMPARE(fakes->calls().size(), 11);
    manager->setKillSwitchEnabled(true);
    QCOMPARE(fakes->callsOf("netsh").last(), leavingOutTheLocalNetwork);
}

void TestWindowsTunnel::connectUnderTheBlockLiftsItFirst()
{
    auto manager = makeManager();
    manager->setKillSwitchEnabled(true);
    const int before = fakes->calls().size();
    // The calls checked below are counted from before this step, so the deletes may come from it
    // or from the connect.
    manager->prepareForConfigurationRequest();
    QSignalSpy states(manager.get(), &VpnManager::connectionStateChanged);
    manager->changeConnectionState(ConnectionState::Connecting, sampleConfig());
    QVERIFY(states.wait(5000));
    QCOMPARE(states.last().at(0).toInt(), int(ConnectionState::Connected));
    const QStringList since = fakes->calls().mid(before);
    QCOMPARE(since.mid(0, 2), deleteRules);
    QCOMPARE(since.at(2), uninstall);
    QVERIFY(since.at(3).startsWith("wireguard.exe\t/installtunnelservice\t"));

    // Disconnecting puts the block back once the tunnel service is gone.
    manager->changeConnectionState(ConnectionState::Disconnecting);
    // The block returns asynchronously after the disconnect, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(manager->isKillSwitchActive(), 5000);
    QCOMPARE(fakes->callsOf("netsh").last(), addBlock);
}

void TestWindowsTunnel::pingThroughPingExe()
{
    // Output in ping.exe's own form, with CR LF endings; only the Average figure, 12, is expected
    // in the result, not 11 or 13.
    fakes->script("ping.exe", "STDOUT",
                  "Pinging 198.51.100.7 with 32 bytes of data:\r\n"
                  "Reply from 198.51.100.7: bytes=32 time=11ms TTL=56\r\n"
                  "Reply from 198.51.100.7: bytes=32 time=13ms TTL=56\r\n\r\n"
                  "Approximate round trip times in milli-seconds:\r\n"
                  "    Minimum = 11ms, Maximum = 13ms, Average = 12ms\r\n");
    PingManager manager(nullptr, Platform::CommandSet::native());
    QSignalSpy results(&manager, &PingManager::pingsReceived);
    // The id 3 comes back unchanged with the result; ping.exe is run with -n 2 (two echoes) and -w
    // 2000 (2000 ms wait for each).
    manager.requestPing(3, "198.51.100.7");
    QVERIFY(results.wait(5000));
    const auto received = results.first().at(0).value<QVector<Platform::LatencyResult>>();
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().id, 3);
    QCOMPARE(received.first().ping, 12);
    QCOMPARE(fakes->calls(), QStringList{"ping.exe\t-n\t2\t-w\t2000\t198.51.100.7"});
}

QTEST_GUILESS_MAIN(TestWindowsTunnel)
#include "TestWindowsTunnel.moc"
