#include "SampleConfig.h"
#include "vpn/TunnelTools.h"
#include "vpn/VpnManager.h"
#include "vpn/WireGuardConfig.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Tools that answer at once, as a helper that watches the tunnel would: the install succeeds,
// a reading gives the latest handshake set by the test, and tunnelChanged is the helper's word.
class ScriptedTools : public TunnelTools {
public:
    ScriptedTools(bool announces)
        : announces(announces)
    {}

    bool install(const QByteArray &) override
    {
        QMetaObject::invokeMethod(
            this, [this] { emit installFinished(0, QString()); }, Qt::QueuedConnection);
        return true;
    }
    void remove() override
    {
        QMetaObject::invokeMethod(
            this, [this] { emit removalFinished(true); }, Qt::QueuedConnection);
    }
    bool removeNow(int) override { return true; }
    void readTransfer(int) override
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit transferRead({0, 0, true});
            },
            Qt::QueuedConnection);
    }
    void readHandshakes(int) override
    {
        ++handshakeReadings;
        QMetaObject::invokeMethod(
            this, [this] { emit handshakesRead(latestHandshake); }, Qt::QueuedConnection);
    }
    void putKillSwitch(const Platform::KillSwitchRules &) override {}
    void liftKillSwitch() override {}
    bool liftKillSwitchNow(int) override { return true; }
    bool announcesHandshakes() const override { return announces; }

    const bool announces;
    int handshakeReadings = 0;
    qint64 latestHandshake = 0;
};

} // namespace

// The first handshake of a tunnel that came up: where the helper announces each new handshake,
// the client reads once and then waits for its word, or for the deadline; where nobody
// announces one, it asks the tools again and again.
class TestHandshakeWait : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void announcedHandshakeIsReadWithoutPolling();
    void unannouncedHandshakeIsMissedAtTheDeadline();
    void toolsThatDoNotAnnounceArePolled();

private:
    void bringUp(bool announces, int handshakeTimeoutMs);

    ScriptedTools *tools = nullptr;
    std::unique_ptr<VpnManager> manager;
};

void TestHandshakeWait::init()
{
    VpnManager::setToolsFactory(
        [this](const Platform::CommandSet &, const QString &) { return tools; });
}

void TestHandshakeWait::cleanup()
{
    manager.reset();
    VpnManager::setToolsFactory({});
}

void TestHandshakeWait::bringUp(bool announces, int handshakeTimeoutMs)
{
    tools = new ScriptedTools(announces);
    manager = std::make_unique<VpnManager>();
    VpnManager::Timings timings;
    timings.handshakePollMs = 20;
    timings.handshakeTimeoutMs = handshakeTimeoutMs;
    manager->setTimings(timings);
    QSignalSpy up(manager.get(), &VpnManager::connectionStateChanged);
    manager->connectTunnel(WireGuardConfig::read(sampleConfig()));
    QTRY_COMPARE(manager->connectionState(), int(ConnectionState::Connected));
    manager->awaitHandshake();
}

void TestHandshakeWait::announcedHandshakeIsReadWithoutPolling()
{
    // A deadline no loaded machine reaches within the test.
    bringUp(true, 600000);
    QSignalSpy confirmed(manager.get(), &VpnManager::handshakeConfirmed);
    // Time enough for a dozen polls: none is made.
    QTest::qWait(300);
    QCOMPARE(tools->handshakeReadings, 1);
    QVERIFY(confirmed.isEmpty());
    tools->latestHandshake = QDateTime::currentSecsSinceEpoch();
    emit tools->tunnelChanged();
    QTRY_COMPARE(confirmed.count(), 1);
    QCOMPARE(tools->handshakeReadings, 2);
}

void TestHandshakeWait::unannouncedHandshakeIsMissedAtTheDeadline()
{
    bringUp(true, 800);
    QSignalSpy missing(manager.get(), &VpnManager::handshakeMissing);
    QTRY_COMPARE_WITH_TIMEOUT(missing.count(), 1, 5000);
    // The first reading and the one at the deadline.
    QCOMPARE(tools->handshakeReadings, 2);
}

void TestHandshakeWait::toolsThatDoNotAnnounceArePolled()
{
    bringUp(false, 600000);
    QTRY_VERIFY(tools->handshakeReadings >= 3);
    QSignalSpy confirmed(manager.get(), &VpnManager::handshakeConfirmed);
    tools->latestHandshake = QDateTime::currentSecsSinceEpoch();
    QTRY_COMPARE(confirmed.count(), 1);
}

QTEST_MAIN(TestHandshakeWait)
#include "TestHandshakeWait.moc"
