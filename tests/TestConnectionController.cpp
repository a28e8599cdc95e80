/*
 * Drives ConnectionController through scripted steps over a real VpnManager whose command-line
 * tools are faked, and compares what the controller says with an expected story. Before every
 * test, build() makes a fresh tunnel, monitors and controller over four listed servers and signs
 * in with Alpha current. apply() then turns each step word into a controller call, an emitted
 * platform signal or a scripted tool answer, and waits for the tunnel to settle unless a "slow"
 * step said not to. State changes and outgoing requests become short lines in log, so a row's
 * expectation is that log joined in order. Further tests check the published afterStop value, the
 * stored last server, the latency refresh, the firewall calls on disconnect and the local-network
 * choice.
 */
#include "ClientSetUp.h"
#include "FakePrograms.h"
#include "SampleConfig.h"
#include "controllers/ConnectionController.h"
#include "platform/NetworkMonitor.h"
#include "platform/SleepMonitor.h"
#include "storage/AppSettings.h"
#include "vpn/VpnManager.h"

#include <QHash>
#include <QMetaEnum>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

// Indexed by id minus one in fourServers, so id 1 is Alpha and id 4 is Delta.
const char *const cities[] = {"Alpha", "Bravo", "Charlie", "Delta"};

// Four listed servers, 127.0.1.1 to 127.0.1.4, measured at 10 to 40 ms in that order.
QHash<int, ServerData> fourServers()
{
    QHash<int, ServerData> servers;
    // Ids start at 1 so that they match the hash keys, which the server lookup and inListOrder
    // rely on.
    for (int id = 1; id <= 4; ++id) {
        ServerData record;
        record.id = id;
        // Name and city are the same word, so the log's "at" lines, which print the city, name the
        // server a row means.
        record.name = record.city = QLatin1String(cities[id - 1]);
        record.serverIp = QStringLiteral("127.0.1.%1").arg(id);
        // The ping grows with the id, for example Charlie at 30 ms, so Alpha is always the fastest
        // and any ranking by latency follows the ids.
        record.ping = id * 10;
        servers.insert(id, record);
    }
    return servers;
}

// The state, with its reason where it has one: "Error (NoHandshake)".
QString stateName(ConnectionController::State state, ConnectionController::Reason reason)
{
    using C = ConnectionController;
    // valueToKey gives the enumerator's name, such as "Reconnecting", which needs the enum
    // registered with Qt's meta-object system.
    const QString name = QLatin1String(QMetaEnum::fromType<C::State>().valueToKey(int(state)));
    // With no reason the bare state name is logged, for example "Connected".
    if (reason == C::Reason::None)
        return name;
    return QStringLiteral("%1 (%2)").arg(
        name, QLatin1String(QMetaEnum::fromType<C::Reason>().valueToKey(int(reason))));
}

} // namespace

// The connection's decisions without a page: each row is what the member and the machine do,
// and what the controller says to the page, the service and the tunnel in return. The tunnel is
// the real one, over fake tools.
class TestConnectionController : public QObject {
    Q_OBJECT

private slots:
    // Qt runs each private slot as a test; initTestCase runs once, while init and cleanup run
    // around every test function and every data row.
    void initTestCase();
    void init();
    void cleanup();
    void decisions_data();
    void decisions();
    void whatFollowsAStopIsPublished_data();
    void whatFollowsAStopIsPublished();
    void theLocationOfferedNextTime_data();
    void theLocationOfferedNextTime();
    void latenciesAreMeasuredWhileSignedIn();
    void aDisconnectAsksTheFirewallOnce();
    void theLocalNetworkChoiceIsKeptAndReachesTheBlock();

private:
    // The tunnel and the controller over the given command set, signed in with Alpha current.
    void build(const Platform::CommandSet &commands);
    // Takes one step word with optional arguments, as in "pick 3 connect", and fails the test on a
    // word it does not know.
    void apply(const QString &step);
    // The tunnel neither comes up, goes down nor changes its block.
    void waitForTheTunnel();

    // Client files are kept under this temporary directory for the whole run; it is removed with
    // the test object.
    QTemporaryDir dataHome;
    // Records every call to the faked tools and holds scripted answers; it is made anew in init so
    // call counts start from zero in each test.
    std::unique_ptr<FakePrograms> fakes;
    std::unique_ptr<VpnManager> tunnel;
    std::unique_ptr<NetworkMonitor> network;
    std::unique_ptr<SleepMonitor> sleep;
    // The controller is given raw pointers to the tunnel and the two monitors, so build and
    // cleanup drop it before them.
    std::unique_ptr<ConnectionController> controller;
    // Keyed by id; the lookup lambda reads it live, so an "unmeasured" step that zeroes a ping
    // here is seen by the controller's next fallback.
    QHash<int, ServerData> listed;
    QVector<ServerData> inListOrder() const;
    // One line per change or request the controller emits, compared as a whole by the decision
    // rows.
    QStringList log;
    // Steps, this one included, after which the test goes on without waiting for the tunnel.
    int stepsWithoutWait = 0;
};

void TestConnectionController::initTestCase()
{
    runToolsFromPath();
    // The system bus address names a socket path that does not exist, so nothing in this test
    // reaches the machine's real system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corvane-test-bus");
    keepClientFilesUnder(dataHome);
}

void TestConnectionController::init()
{
    // Pending settings writes are finished before the clear, so a write left by the last test
    // cannot land after it.
    AppSettings::waitForWrites();
    // Clears the application's stored user settings, so each test starts from defaults: no last
    // server, auto-connect and the local-network choice off.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Ostrel Limited", "Corvane").clear();
    // The fakes are made before build, so the new tunnel's first tool calls are recorded against
    // this test.
    fakes = std::make_unique<FakePrograms>();
    build(Platform::CommandSet::native());
}

void TestConnectionController::build(const Platform::CommandSet &commands)
{
    // The controller goes first because it points at the tunnel about to be replaced; build is
    // also called mid-test by the "windows" step.
    controller.reset();
    tunnel = std::make_unique<VpnManager>(nullptr, commands);
    VpnManager::Timings timings;
    // With a 20 ms poll and a 300 ms timeout, an attempt without a handshake gives up after about
    // fifteen readings, which keeps the no-handshake rows short.
    timings.handshakePollMs = 20;
    timings.handshakeTimeoutMs = 300;
    tunnel->setTimings(timings);
    network = std::make_unique<NetworkMonitor>();
    sleep = std::make_unique<SleepMonitor>();
    controller = std::make_unique<ConnectionController>(tunnel.get(), network.get(), sleep.get());
    listed = fourServers();
    // An id not in listed yields nullopt, so the controller can tell a missing server from a real
    // one.
    controller->setServerLookup([this](int id) {
        return listed.contains(id) ? std::optional<ServerData>(listed.value(id)) : std::nullopt;
    });
    // Reset here as well as in init because a rebuild in the middle of a test must not carry the
    // old story or a pending no-wait count.
    log.clear();
    stepsWithoutWait = 0;

    using C = ConnectionController;
    connect(controller.get(), &C::stateChanged, this,
            [this](const TunnelState &now, const TunnelState &before) {
                // State and cause are logged together as one line, such as "Error (NoHandshake)",
                // and only when either changed.
                if (now.kind != before.kind || now.cause != before.cause)
                    log << stateName(now.kind, now.cause);
                if (now.server.id != before.server.id)
                    log << "at " + now.server.city;
                if (now.link != before.link) {
                    // Indexed by the link value as an integer, so this holds only while that enum
                    // counts 0, 1, 2 in this order.
                    const char *const names[] = {"link normal", "link unstable", "no network"};
                    log << QLatin1String(names[int(now.link)]);
                }
            });
    connect(controller.get(), &C::requestVpnConnect, this,
            [this](const QString &ip) { log << "ask " + ip; });
    connect(controller.get(), &C::requestVpnDisconnect, this, [this] { log << "withdraw"; });
    // Only the number of servers asked for is logged, as in "sweep 4" for a full list.
    connect(controller.get(), &C::requestPings, this,
            [this](const QVector<QPair<int, QString>> &requests) {
                log << QStringLiteral("sweep %1").arg(requests.size());
            });
    connect(
        controller.get(), &C::serverAbandoned, this,
        [this](const QString &from, const QString &to) { log << "left " + from + " for " + to; });

    // Signed in with Alpha, the first listed, current; what that says is the rows' common start.
    controller->setServers(inListOrder());
    // The sign-in's own messages, such as its first sweep, are waited out and cleared, so every
    // row starts from the same empty log.
    waitForTheTunnel();
    log.clear();
}

// Assumes ids run from 1 to the list size without gaps; a missing id would add a default
// ServerData.
QVector<ServerData> TestConnectionController::inListOrder() const
{
    QVector<ServerData> servers;
    for (int id = 1; id <= listed.size(); ++id)
        servers.append(listed.value(id));
    return servers;
}

void TestConnectionController::cleanup()
{
    // The controller is dropped before the tunnel it points at, and the fakes last so the tunnel's
    // closing tool calls still find them.
    controller.reset();
    tunnel.reset();
    sleep.reset();
    network.reset();
    fakes.reset();
}

void TestConnectionController::waitForTheTunnel()
{
    // Settled means no connect, disconnect, removal, firewall change, handshake wait or tunnel
    // reading in progress; after ten seconds the test fails here.
    QTRY_VERIFY_WITH_TIMEOUT(tunnel->connectionState() != ConnectionState::Connecting &&
                                 tunnel->connectionState() != ConnectionState::Disconnecting &&
                                 !tunnel->isRemovalUnderWay() && !tunnel->isKillSwitchChanging() &&
                                 !tunnel->isAwaitingHandshake() && !tunnel->isReadingTunnel(),
                             10000);
}

void TestConnectionController::apply(const QString &step)
{
    // Words are split on single spaces; value(1) gives an empty string when the word is missing,
    // while at(1) requires it.
    const QStringList words = step.split(' ');
    const QString what = words.first();
    // Scripts keyed by call number affect one later call: after two wg-quick runs this gives "3",
    // the call the next step will make.
    const auto nextToolCall = [this](const QString &tool) {
        return QString::number(fakes->callsOf(tool).size() + 1);
    };
    if (what == "toggle") {
        controller->toggleConnection();
    } else if (what == "config") {
        // The "PostUp" variant adds a line that would run a command, which the rows expect the
        // controller to refuse and fall back from.
        controller->configurationReceived(words.value(1) == "PostUp"
                                              ? sampleConfig() + "PostUp = touch /tmp/x\n"
                                              : sampleConfig());
    } else if (what == "fail") {
        controller->configurationFailed();
    } else if (what == "choose") {
        controller->setCurrentServer(words.at(1).toInt());
    } else if (what == "pick") {
        controller->chooseServer(words.at(1).toInt(), words.value(2) == "connect");
    } else if (what == "favourites") {
        // Auto-connect is switched on first, so the arrival of favourites is what may start a
        // connection.
        AppSettings::setSwitchState(AppSettings::AutoConnect, true);
        controller->favoritesArrived();
    } else if (what == "unmeasured") {
        // A ping of 0 marks the server as not measured; the lookup lambda hands the change to the
        // controller.
        listed[words.at(1).toInt()].ping = 0;
    } else if (what == "slow") {
        // The next removal takes a while, and the step after the one that starts it comes while
        // it runs.
        fakes->script("wg-quick", "DELAY_MS_" + nextToolCall("wg-quick"), "500");
        // Returns before the decrement and the wait, so the counter stays at two for the next two
        // steps.
        stepsWithoutWait = 2;
        return;
    } else if (what == "upFails") {
        // Only the next wg-quick run exits with 1, so the tunnel fails to come up once and later
        // runs behave normally.
        fakes->script("wg-quick", "EXIT_" + nextToolCall("wg-quick"), "1");
    } else if (what == "blockFails") {
        // Both firewall tools fail from now on, so the step works for either command set.
        fakes->script("nft", "EXIT", "1");
        fakes->script("netsh", "EXIT", "1");
    } else if (what == "windows") {
        // Rebuilds everything over the Windows commands, with Alpha current again, and clears the
        // log so the row's story starts after it.
        build(Platform::CommandSet::windows());
        waitForTheTunnel();
        log.clear();
    } else if (what == "noHandshake" || what == "handshake") {
        // The peer answers no more, or again.
        for (const char *tool : {"wg", "wg.exe"})
            fakes->script(QLatin1String(tool), "STDOUT_FOR_LATEST_HANDSHAKES",
                          what == "handshake" ? "peer\t1700000000\n" : "peer\t0\n");
    } else if (what == "lost") {
        // The tunnel's interface went: the tool finds nothing at three readings in a row.
        for (int reading = 0; reading < 3; ++reading) {
            // Called by name through the meta-object system, then each reading is waited out, so
            // three separate readings happen in a row.
            QMetaObject::invokeMethod(tunnel.get(), "checkConnectionStatus");
            QTRY_VERIFY_WITH_TIMEOUT(!tunnel->isReadingTunnel(), 5000);
        }
    } else if (what == "switchOn" || what == "switchOff") {
        controller->setKillSwitchEnabled(what == "switchOn");
    } else if (what == "offline" || what == "online") {
        // Emitting the monitor's signal from the test stands in for the machine going offline or
        // online.
        emit network->onlineChanged(what == "online");
    } else if (what == "route") {
        emit network->routeChanged();
    } else if (what == "wake") {
        emit sleep->resumed();
    } else if (what == "dead") {
        emit tunnel->tunnelDead();
    } else if (what == "logout") {
        controller->logOut();
    } else if (what == "signin") {
        controller->setServers(inListOrder());
    } else {
        QFAIL(qPrintable("unknown step " + step));
    }
    // After a "slow" step the next two steps return at once, so they act while the slow removal is
    // still running.
    if (stepsWithoutWait > 0)
        --stepsWithoutWait;
    else
        waitForTheTunnel();
}

void TestConnectionController::decisions_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("said");

    // Logged between the connect request and Connected while the tunnel waits for the peer's first
    // handshake.
    const QString protecting = "Connecting (WaitingForHandshake)";
    QTest::newRow("connect, then disconnect: connected once the peer answered")
        << QStringList{"toggle", "config", "toggle"}
        << QStringList{"Connecting",    "ask 127.0.1.1", protecting,    "Connected",
                       "Disconnecting", "withdraw",      "Disconnected"};
    QTest::newRow("fallback tries three others, fastest first, then errs")
        << QStringList{"choose 3", "toggle", "fail", "fail", "fail", "fail"}
        << QStringList{"at Charlie",    "Connecting",
                       "ask 127.0.1.3", "at Alpha",
                       "ask 127.0.1.1", "at Charlie",
                       "ask 127.0.1.3", "at Delta",
                       "ask 127.0.1.4", "Error (ConfigurationUnavailable)"};
    // With Bravo and Charlie at 0 ms, Delta is the only other measured server, so one fallback
    // from Alpha to Delta is followed by the error.
    QTest::newRow("fallback passes over servers not measured")
        << QStringList{"unmeasured 2", "unmeasured 3", "toggle", "fail", "fail"}
        << QStringList{"Connecting", "ask 127.0.1.1", "at Delta", "ask 127.0.1.4",
                       "Error (ConfigurationUnavailable)"};
    // After Bravo's success, the later attempt from Bravo falls back three times, to Alpha,
    // Charlie and Delta, before the error: the count started again.
    QTest::newRow("a success starts the fallback's count again")
        << QStringList{"toggle", "fail", "config", "toggle", "toggle",
                       "fail",   "fail", "fail",   "fail"}
        << QStringList{"Connecting",    "ask 127.0.1.1", "at Bravo",
                       "ask 127.0.1.2", protecting,      "Connected",
                       "Disconnecting", "withdraw",      "Disconnected",
                       "Connecting",    "ask 127.0.1.2", "at Alpha",
                       "ask 127.0.1.1", "at Charlie",    "ask 127.0.1.3",
                       "at Delta",      "ask 127.0.1.4", "Error (ConfigurationUnavailable)"};
    // Signed in again, Bravo is still the location: nothing to say of it.
    QTest::newRow("the log-out starts the fallback's count again")
        << QStringList{"toggle", "fail", "logout", "signin", "toggle", "fail"}
        << QStringList{"Connecting",    "ask 127.0.1.1", "at Bravo",     "ask 127.0.1.2",
                       "Disconnecting", "Disconnected",  "sweep 4",      "Connecting",
                       "ask 127.0.1.2", "at Alpha",      "ask 127.0.1.1"};
    QTest::newRow("a configuration that would run a command falls back")
        << QStringList{"toggle", "config PostUp"}
        << QStringList{"Connecting", "ask 127.0.1.1", "at Bravo", "ask 127.0.1.2"};
    // The first wg-quick run fails, so the configuration that arrived is withdrawn and the attempt
    // ends in TunnelFailed without a fallback.
    QTest::newRow("a tunnel that does not come up withdraws its configuration")
        << QStringList{"upFails", "toggle", "config"}
        << QStringList{"Connecting", "ask 127.0.1.1", "withdraw", "Error (TunnelFailed)"};
    // Each attempt waits out the 300 ms handshake timeout, then withdraws and moves to the next
    // server until all four were tried.
    QTest::newRow("no handshake: the attempt falls back, then errs with its reason")
        << QStringList{"noHandshake", "toggle", "config", "config", "config", "config"}
        << QStringList{"Connecting",    "ask 127.0.1.1",      protecting, "withdraw",
                       "at Bravo",      "ask 127.0.1.2",      "withdraw", "at Charlie",
                       "ask 127.0.1.3", "withdraw",           "at Delta", "ask 127.0.1.4",
                       "withdraw",      "Error (NoHandshake)"};
    // Three empty readings mark the tunnel lost; the reconnect asks Alpha again rather than
    // falling back.
    QTest::newRow("a lost tunnel is made again to the same server")
        << QStringList{"toggle", "config", "lost", "config"}
        << QStringList{"Connecting",
                       "ask 127.0.1.1",
                       protecting,
                       "Connected",
                       "Reconnecting (TunnelLost)",
                       "ask 127.0.1.1",
                       "Connected"};
    QTest::newRow("a lost tunnel that cannot be made again falls back, then errs")
        << QStringList{"toggle", "config", "lost", "fail", "fail", "fail", "fail"}
        << QStringList{"Connecting",
                       "ask 127.0.1.1",
                       protecting,
                       "Connected",
                       "Reconnecting (TunnelLost)",
                       "ask 127.0.1.1",
                       "at Bravo",
                       "ask 127.0.1.2",
                       "at Charlie",
                       "ask 127.0.1.3",
                       "at Delta",
                       "ask 127.0.1.4",
                       "Error (TunnelLost)"};
    // The configuration that arrives after the member's stop is withdrawn instead of used, as the
    // last "withdraw" shows.
    QTest::newRow("the member stops a reconnect")
        << QStringList{"toggle", "config", "lost", "toggle", "config"}
        << QStringList{"Connecting",
                       "ask 127.0.1.1",
                       protecting,
                       "Connected",
                       "Reconnecting (TunnelLost)",
                       "ask 127.0.1.1",
                       "Disconnecting",
                       "withdraw",
                       "Disconnected",
                       "withdraw"};
    QTest::newRow("a location chosen while reconnecting is where the next attempt goes")
        << QStringList{"toggle", "config", "lost", "choose 3", "config", "config"}
        << QStringList{"Connecting",
                       "ask 127.0.1.1",
                       protecting,
                       "Connected",
                       "Reconnecting (TunnelLost)",
                       "ask 127.0.1.1",
                       "at Charlie",
                       "withdraw",
                       "ask 127.0.1.3",
                       "Connected"};
    QTest::newRow("a location picked on the servers page while reconnecting, the same")
        << QStringList{"toggle", "config", "lost", "pick 3 connect", "config", "config"}
        << QStringList{"Connecting",
                       "ask 127.0.1.1",
                       protecting,
                       "Connected",
                       "Reconnecting (TunnelLost)",
                       "ask 127.0.1.1",
                       "at Charlie",
                       "withdraw",
                       "ask 127.0.1.3",
                       "Connected"};
    QTest::newRow("a new location while connected reconnects once the tunnel is gone")
        << QStringList{"toggle", "config", "choose 2", "config"}
        << QStringList{"Connecting", "ask 127.0.1.1", protecting,      "Connected", "at Bravo",
                       "withdraw",   "Connecting",    "ask 127.0.1.2", protecting,  "Connected"};
    QTest::newRow("the location in use, chosen again while connected, changes nothing")
        << QStringList{"toggle", "config", "choose 1", "pick 1 connect"}
        << QStringList{"Connecting", "ask 127.0.1.1", protecting, "Connected"};
    // The removal started by the second toggle takes 500 ms; the choose and pick that come during
    // it leave no trace.
    QTest::newRow("a choice during a removal is ignored")
        << QStringList{"toggle", "config", "slow", "toggle", "choose 2", "pick 3 connect"}
        << QStringList{"Connecting",    "ask 127.0.1.1", protecting,    "Connected",
                       "Disconnecting", "withdraw",      "Disconnected"};
    // The first favourites comes during the removal, and the connection starts only once the
    // removal is done.
    QTest::newRow("auto-connect during a removal connects once it is done")
        << QStringList{"toggle", "config", "slow", "toggle", "favourites", "favourites"}
        << QStringList{"Connecting",    "ask 127.0.1.1", protecting,   "Connected",
                       "Disconnecting", "withdraw",      "Connecting", "ask 127.0.1.1"};
    QTest::newRow("auto-connect while connecting asks nothing more")
        << QStringList{"toggle", "favourites"} << QStringList{"Connecting", "ask 127.0.1.1"};
    QTest::newRow("picking while idle asks at once, with nothing to disconnect")
        << QStringList{"pick 4 connect"} << QStringList{"at Delta", "Connecting", "ask 127.0.1.4"};
    QTest::newRow("log-out ends the tunnel and every reconnect")
        << QStringList{"toggle", "config",     "offline", "logout",
                       "online", "favourites", "wake",    "route"}
        << QStringList{"Connecting",
                       "ask 127.0.1.1",
                       protecting,
                       "Connected",
                       "Reconnecting (NoNetwork)",
                       "no network",
                       "Disconnecting",
                       "Disconnected",
                       "link normal"};
    QTest::newRow("no network: the connect waits for it")
        << QStringList{"offline", "toggle", "online"}
        << QStringList{"no network", "link normal", "Connecting", "ask 127.0.1.1"};
    // The failed request is asked again of Alpha once the network returns, not passed to Bravo.
    QTest::newRow("a request lost with the network is asked again, without fallback")
        << QStringList{"toggle", "offline", "fail", "online"}
        << QStringList{"Connecting",  "ask 127.0.1.1", "no network",   "Error (NoNetwork)",
                       "link normal", "Connecting",    "ask 127.0.1.1"};
    QTest::newRow("no network while connected: reconnecting, the tunnel kept until it returns")
        << QStringList{"toggle", "config", "offline", "online"}
        << QStringList{
               "Connecting", "ask 127.0.1.1", protecting,   "Connected", "Reconnecting (NoNetwork)",
               "no network", "Connected",     "link normal"};
    // From Charlie, the fastest other measured server is Alpha at 10 ms, and the controller says
    // it is leaving before it moves.
    QTest::newRow("a server that stopped answering is left for the fastest other")
        << QStringList{"choose 3", "toggle", "config", "dead", "config"}
        << QStringList{"at Charlie",
                       "Connecting",
                       "ask 127.0.1.3",
                       protecting,
                       "Connected",
                       "Reconnecting (ServerNotAnswering)",
                       "left Charlie for Alpha",
                       "at Alpha",
                       "withdraw",
                       "ask 127.0.1.1",
                       "Connected"};
    QTest::newRow("a dead server is kept while there is no network")
        << QStringList{"toggle", "config", "offline", "dead"}
        << QStringList{
               "Connecting", "ask 127.0.1.1", protecting, "Connected", "Reconnecting (NoNetwork)",
               "no network"};
    // Every other server is at 0 ms, so there is nowhere to go and the state stays Connected.
    QTest::newRow("a dead server with no other measured is kept")
        << QStringList{"unmeasured 2", "unmeasured 3", "unmeasured 4", "toggle", "config", "dead"}
        << QStringList{"Connecting", "ask 127.0.1.1", protecting, "Connected"};
    QTest::newRow("the switch on with no tunnel shows the block")
        << QStringList{"switchOn", "switchOff"} << QStringList{"Blocked", "Disconnected"};
    // The firewall refuses the lift, so Blocked stays and no Disconnected follows.
    QTest::newRow("a block the firewall would not lift is still shown")
        << QStringList{"switchOn", "blockFails", "switchOff"} << QStringList{"Blocked"};
    QTest::newRow("blocked again once the member's disconnect removed the tunnel")
        << QStringList{"switchOn", "toggle", "config", "toggle"}
        << QStringList{"Blocked",   "Connecting",    "ask 127.0.1.1", protecting,
                       "Connected", "Disconnecting", "withdraw",      "Blocked"};
    QTest::newRow("a block that cannot be put stops the connect")
        << QStringList{"blockFails", "switchOn", "toggle"}
        << QStringList{"Error (KillSwitchNotInForce)"};
    // The same steps as the row before, but on the Windows command set the refused block does not
    // stop the request.
    QTest::newRow("Windows: a block the firewall refused does not stop the connect")
        << QStringList{"windows", "blockFails", "switchOn", "toggle"}
        << QStringList{"Connecting", "ask 127.0.1.1"};
    QTest::newRow("the member's switch ends an error shown before it")
        << QStringList{"upFails", "toggle", "config", "switchOn"}
        << QStringList{"Connecting", "ask 127.0.1.1", "withdraw", "Error (TunnelFailed)",
                       "Blocked"};
    QTest::newRow("a block that was never put, switched off, leaves nothing blocked")
        << QStringList{"blockFails", "switchOn", "toggle", "switchOff"}
        << QStringList{"Error (KillSwitchNotInForce)", "Disconnected"};
    // Both the wake and the route change ask for every listed server, four each time.
    QTest::newRow("waking and a new route measure every server again")
        << QStringList{"wake", "route"} << QStringList{"sweep 4", "sweep 4"};
}

void TestConnectionController::decisions()
{
    QFETCH(QStringList, steps);
    // QFAIL inside apply returns only from apply, so the loop checks for a failure and stops
    // before the next step.
    for (const QString &step : qAsConst(steps)) {
        apply(step);
        if (QTest::currentTestFailed())
            return;
    }
    QFETCH(QStringList, said);
    // As one line each, so that a failure shows the whole story.
    QCOMPARE(log.join(" | "), said.join(" | "));
}

void TestConnectionController::whatFollowsAStopIsPublished_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("the member's disconnect: nothing follows")
        << QStringList{"toggle", "config", "toggle"} << QStringList();
    QTest::newRow("another location while connected: connected again there")
        << QStringList{"toggle", "config", "choose 2", "config"}
        << QStringList{"ConnectAgain", "Settle"};
    QTest::newRow("a lost tunnel: tried again")
        << QStringList{"toggle", "config", "lost", "config"} << QStringList{"TryAgain", "Settle"};
    QTest::newRow("no handshake: tried again with the next server")
        << QStringList{"toggle", "noHandshake", "config"} << QStringList{"TryAgain", "Settle"};
    QTest::newRow("a dead server: connected again to the next")
        << QStringList{"toggle", "config", "dead", "config"}
        << QStringList{"ConnectAgain", "Settle"};
}

// The published value says what the connection does once the tunnel going now is gone, and
// says it before the tunnel is gone.
void TestConnectionController::whatFollowsAStopIsPublished()
{
    QStringList said;
    // Only changes of afterStop are collected, under the enumerator's name, so the list shows each
    // value the state took in order.
    connect(controller.get(), &ConnectionController::stateChanged, this,
            [&said](const TunnelState &now, const TunnelState &before) {
                if (now.afterStop != before.afterStop)
                    said << QMetaEnum::fromType<TunnelState::AfterStop>().valueToKey(
                        int(now.afterStop));
            });
    QFETCH(QStringList, steps);
    for (const QString &step : qAsConst(steps)) {
        apply(step);
        if (QTest::currentTestFailed())
            return;
    }
    QTEST(said, "said");
    // Whatever was said along the way, the published value ends at Settle once every step has
    // settled.
    QCOMPARE(controller->published().afterStop, TunnelState::AfterStop::Settle);
}

void TestConnectionController::theLocationOfferedNextTime_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("stored");
    QTest::newRow("the list's first, at the start") << QStringList() << 1;
    QTest::newRow("the member's choice") << QStringList{"choose 3"} << 3;
    // Alpha fails and the fallback reaches Bravo, so 2 is stored rather than the member's 1.
    QTest::newRow("the server a fallback reached") << QStringList{"toggle", "fail"} << 2;
    // Charlie was chosen and stays stored even though the dead server was replaced by Alpha.
    QTest::newRow("not the server that replaced a dead one")
        << QStringList{"choose 3", "toggle", "config", "dead"} << 3;
}

void TestConnectionController::theLocationOfferedNextTime()
{
    QFETCH(QStringList, steps);
    QFETCH(int, stored);
    // No failure check here: a failed step still reaches the comparison, which then fails as well.
    for (const QString &step : qAsConst(steps))
        apply(step);
    // The location is written a turn after it was chosen.
    QTest::qWait(20);
    QCOMPARE(AppSettings::value(AppSettings::LastServerId).toInt(), stored);
}

// The five-minute refresh runs between a server list and the log-out, and never after. A list
// measures every server; the refresh, the rows the list shows (here narrowed to two).
void TestConnectionController::latenciesAreMeasuredWhileSignedIn()
{
    // The shown rows are narrowed to Bravo and Charlie, so a refresh logs "sweep 2" while a list
    // still logs "sweep 4".
    controller->setShownServers([this] { return QVector<ServerData>{listed[2], listed[3]}; });
    // A 50 ms interval lets several refreshes pass within the wait below.
    controller->setLatencyRefreshInterval(50);
    controller->setServers(inListOrder());
    // The list's full sweep is logged at once by setServers, before any refresh.
    QCOMPARE(log.count("sweep 4"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(log.count("sweep 2") >= 2, 5000);
    // Still one full sweep: the refreshes measure only the shown rows.
    QCOMPARE(log.count("sweep 4"), 1);
    controller->logOut();
    waitForTheTunnel();
    log.clear();
    // 200 ms is four intervals, time for refreshes to show if the log-out had not stopped them.
    QTest::qWait(200);
    QVERIFY(!log.join(' ').contains("sweep"));
}

// With the switch on, a disconnect changes the block once: from the tunnel's rules back to the
// block without a tunnel.
void TestConnectionController::aDisconnectAsksTheFirewallOnce()
{
    for (const char *step : {"switchOn", "toggle", "config"})
        apply(QLatin1String(step));
    // Firewall calls up to the connected state, so the disconnect's calls alone are counted.
    const int before = fakes->callsOf("nft").size();
    apply("toggle");
    QCOMPARE(fakes->callsOf("nft").size(), before + 1);
    // The one call leaves no rule naming the tunnel's interface.
    QVERIFY(!fakes->callsOf("nft").last().contains("vpn_wg0"));
    QCOMPARE(controller->state(), ConnectionController::State::Blocked);
}

// The choice is the controller's: kept for the next run, said once per change, and the block in
// force is put again with it without changing the connection's state.
void TestConnectionController::theLocalNetworkChoiceIsKeptAndReachesTheBlock()
{
    // The choice is off by default, since init cleared the settings.
    QVERIFY(!controller->isLocalNetworkAllowed());
    apply("switchOn");
    QVERIFY(!fakes->callsOf("nft").last().contains("192.168.0.0/16"));
    int said = 0;
    connect(controller.get(), &ConnectionController::stateChanged, this,
            [&said](const TunnelState &now, const TunnelState &before) {
                // Adds one for each state change in which the local-network value differs.
                said += now.localNetwork != before.localNetwork;
            });
    log.clear();
    controller->setLocalNetworkAllowed(true);
    // The same value again is not a change and adds nothing to said.
    controller->setLocalNetworkAllowed(true);
    waitForTheTunnel();
    QCOMPARE(said, 1);
    QVERIFY(fakes->callsOf("nft").last().contains("192.168.0.0/16"));
    QVERIFY(AppSettings::switchState(AppSettings::LocalNetwork));
    QCOMPARE(controller->state(), ConnectionController::State::Blocked);
    // The change reaches the firewall without any new state, cause, server or link line.
    QCOMPARE(log, QStringList());

    const int calls = fakes->callsOf("nft").size();
    // Rebuilding reads the stored choice back and puts the block again, now with the local range.
    build(Platform::CommandSet::native());
    QVERIFY(controller->isLocalNetworkAllowed());
    QVERIFY(fakes->callsOf("nft").size() > calls);
    QVERIFY(fakes->callsOf("nft").last().contains("192.168.0.0/16"));
}

// Runs the tests with a core application, without widgets.
QTEST_GUILESS_MAIN(TestConnectionController)
#include "TestConnectionController.moc"
