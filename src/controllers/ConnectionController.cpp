#include "controllers/ConnectionController.h"

#include "platform/NetworkMonitor.h"
#include "platform/SleepMonitor.h"
#include "storage/AppSettings.h"
#include "types/LogCategories.h"
#include "vpn/VpnManager.h"
#include "vpn/WireGuardConfig.h"

#include <QDebug>
#include <QEventLoop>
#include <QMetaEnum>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

QString probeHost(const ServerData &server)
{
    return server.serverIp.isEmpty() ? server.hostname : server.serverIp;
}

constexpr int maxFallbackAttempts = 3;

} // namespace

ConnectionController::ConnectionController(VpnManager *tunnel, NetworkMonitor *network,
                                           SleepMonitor *sleep, QObject *parent)
    : QObject(parent)
    , vpnManager(tunnel)
    , networkMonitor(network)
    , pingRefreshTimer(new QTimer(this))
    , locationWriteTimer(new QTimer(this))
    , online(network->isOnline())
{
    pingRefreshTimer->setInterval(300000);
    connect(pingRefreshTimer, &QTimer::timeout, this, &ConnectionController::refreshLatencies);
    locationWriteTimer->setSingleShot(true);
    locationWriteTimer->setInterval(0);
    connect(locationWriteTimer, &QTimer::timeout, this, &ConnectionController::writeLocation);
    connect(vpnManager, &VpnManager::connectionStateChanged, this,
            &ConnectionController::tunnelStateChanged);
    connect(vpnManager, &VpnManager::killSwitchSettled, this,
            &ConnectionController::killSwitchSettled);
    connect(vpnManager, &VpnManager::killSwitchFaultChanged, this, &ConnectionController::publish);
    connect(vpnManager, &VpnManager::tunnelHealthChanged, this, &ConnectionController::publish);
    connect(vpnManager, &VpnManager::tunnelDead, this, &ConnectionController::leaveDeadServer);
    connect(vpnManager, &VpnManager::handshakeConfirmed, this,
            &ConnectionController::handshakeConfirmed);
    connect(vpnManager, &VpnManager::handshakeMissing, this,
            [this] { retryAfterStop(Reason::NoHandshake); });
    connect(vpnManager, &VpnManager::tunnelLost, this, &ConnectionController::tunnelLost);
    connect(network, &NetworkMonitor::routeChanged, this, &ConnectionController::networkChanged);
    connect(network, &NetworkMonitor::onlineChanged, this, &ConnectionController::onlineChanged);
    connect(sleep, &SleepMonitor::resumed, this, &ConnectionController::resumeAfterSleep);
    localNetworkAllowed = AppSettings::switchState(AppSettings::LocalNetwork);
    vpnManager->setLocalNetworkAllowed(localNetworkAllowed);
    killSwitchEnabled = AppSettings::switchState(AppSettings::KillSwitch);
    vpnManager->setKillSwitchEnabled(killSwitchEnabled);
    publish();
}

ConnectionState::LinkCondition ConnectionController::linkCondition() const
{
    if (!online)
        return ConnectionState::LinkCondition::NoNetwork;
    if (connectionState == State::Connected && vpnManager->isTunnelStale())
        return ConnectionState::LinkCondition::Unstable;
    return ConnectionState::LinkCondition::Normal;
}

bool ConnectionController::isTunnelUp() const
{
    return vpnManager->connectionState() == ConnectionState::Connected;
}

void ConnectionController::setLatencyRefreshInterval(int milliseconds)
{
    pingRefreshTimer->setInterval(milliseconds);
}

void ConnectionController::enter(State state, Reason reason)
{
    if (state == connectionState && reason == stateReason)
        return;
    connectionState = state;
    stateReason = reason;
    if (state == State::Connected)
        fallbackAttempts = 0;
    if (state != State::Connected)
        since = QDateTime();
    else if (!since.isValid())
        since = QDateTime::currentDateTime();
    const char *const reasonName = QMetaEnum::fromType<Reason>().valueToKey(int(reason));
    qCInfo(lcConnection).noquote().nospace()
        << "Connection state: " << QMetaEnum::fromType<State>().valueToKey(int(state))
        << (reason == Reason::None ? QString() : QStringLiteral(" (%1)").arg(reasonName));
    publish();
}

void ConnectionController::publish()
{
    TunnelState now;
    now.kind = connectionState;
    now.cause = stateReason;
    now.killSwitch = killSwitchEnabled;
    now.localNetwork = localNetworkAllowed;
    now.blockInForce = vpnManager->isKillSwitchActive();
    now.blockFault = vpnManager->killSwitchFault();
    now.toolProblem = toolProblem();
    now.server = current;
    now.since = since;
    now.link = linkCondition();
    now.afterStop = afterStop;
    if (now == shown)
        return;
    const TunnelState before = std::exchange(shown, now);
    emit stateChanged(shown, before);
}

// Only an attempt that ended in Error says what kept it from the tools.
TunnelState::ToolProblem ConnectionController::toolProblem() const
{
    if (connectionState != State::Error)
        return TunnelState::ToolProblem::None;
    switch (vpnManager->lastProblem()) {
    case TunnelTools::Problem::HelperMissing:
        return TunnelState::ToolProblem::HelperMissing;
    case TunnelTools::Problem::PermissionRefused:
        return TunnelState::ToolProblem::PermissionRefused;
    case TunnelTools::Problem::None:
        break;
    }
    return vpnManager->removalFailed() ? TunnelState::ToolProblem::RemovalFailed
                                       : TunnelState::ToolProblem::None;
}

void ConnectionController::chooseCurrent(const ServerData &server)
{
    current = server;
    publish();
}

void ConnectionController::settle()
{
    // The firewall's answer decides: the page says blocked while a block is in force, whether
    // the switch put it or a lift failed, and never before the firewall confirmed it.
    if (vpnManager->isKillSwitchChanging()) {
        settleOnceFirewallAnswers = true;
        return;
    }
    settleOnceFirewallAnswers = false;
    enter(vpnManager->isKillSwitchActive() ? State::Blocked : State::Disconnected);
}

void ConnectionController::setServers(const QVector<ServerData> &servers)
{
    signedIn = true;
    listedIds.clear();
    for (const ServerData &server : servers)
        listedIds.append(server.id);
    probe(servers);
    pingRefreshTimer->start();
    // An empty list leaves no location current; connecting then shows an error.
    if (servers.isEmpty()) {
        chooseCurrent(ServerData());
        return;
    }
    const int lastServerId = AppSettings::value(AppSettings::LastServerId).toInt();
    setCurrentServer(listedIds.contains(lastServerId) ? lastServerId : listedIds.first());
}

void ConnectionController::favoritesArrived()
{
    // Signed out, nothing connects by itself, whatever late reply comes.
    if (!signedIn || !AppSettings::switchState(AppSettings::AutoConnect))
        return;
    // One connection: at once when idle, after a removal under way, none while one is asked for.
    if (afterStop != TunnelState::AfterStop::Settle)
        return;
    if (connectionState == State::Disconnecting)
        followStopWith(TunnelState::AfterStop::ConnectAgain);
    else if (isIdle())
        requestConnection(current);
}

void ConnectionController::setCurrentServer(int id)
{
    const bool connected = isTunnelUp();
    // While reconnecting the choice stands: the next attempt goes there.
    if (!connected && isChanging() && connectionState != State::Reconnecting)
        return;
    const std::optional<ServerData> server = listed(id);
    if (!server)
        return;
    // The location in use, chosen again: nothing to change.
    if (connected && server->id == current.id)
        return;
    qCDebug(lcUi) << "Server chosen:" << server->id << server->city;
    chooseCurrent(*server);
    if (connected)
        disconnectForNewServer();
    rememberLocation(current.id);
}

void ConnectionController::chooseServer(int id, bool autoConnect)
{
    // While a connection or disconnection is under way the choice is ignored, as the button is;
    // while one is being made again, it is where the next attempt goes.
    if (connectionState == State::Reconnecting) {
        setCurrentServer(id);
        return;
    }
    if (isChanging() || afterStop != TunnelState::AfterStop::Settle)
        return;
    const bool wasConnected = isTunnelUp();
    setCurrentServer(id);
    if (autoConnect && !wasConnected)
        requestConnection(current);
}

void ConnectionController::toggleConnection()
{
    if (isIdle()) {
        requestConnection(current);
        return;
    }
    if (connectionState == State::Reconnecting) {
        stopReconnecting();
        return;
    }
    if (connectionState != State::Connected)
        return;
    qCInfo(lcConnection) << "Disconnecting at the member's request";
    enter(State::Disconnecting);
    disconnectRequested = true;
    reconnectWhenOnline = false;
    vpnManager->disconnectTunnel();
}

void ConnectionController::stopReconnecting()
{
    qCInfo(lcConnection) << "The member stopped the reconnect";
    afterStop = TunnelState::AfterStop::Settle;
    reconnectWhenOnline = false;
    serverAwaitingBlock.reset();
    fallbackAttempts = 0;
    if (std::exchange(configurationWanted, false))
        disconnectRequested = true;
    enter(State::Disconnecting);
    vpnManager->disconnectTunnel();
}

void ConnectionController::setLocalNetworkAllowed(bool allowed)
{
    if (allowed == localNetworkAllowed)
        return;
    localNetworkAllowed = allowed;
    AppSettings::setSwitchState(AppSettings::LocalNetwork, allowed);
    qCInfo(lcConnection) << "The local network" << (allowed ? "passes" : "no longer passes")
                         << "the kill switch";
    vpnManager->setLocalNetworkAllowed(allowed);
    publish();
}

void ConnectionController::setKillSwitchEnabled(bool enabled)
{
    const bool changed = enabled != killSwitchEnabled;
    killSwitchEnabled = enabled;
    AppSettings::setSwitchState(AppSettings::KillSwitch, enabled);
    if (changed)
        qCInfo(lcConnection) << "Kill switch turned" << (enabled ? "on" : "off");
    vpnManager->setKillSwitchEnabled(enabled);
    // The member's own change of the switch also ends an error shown before it: the page then
    // says what the block now is, not what kept an earlier attempt from the tools.
    if (connectionState == State::Disconnected || connectionState == State::Blocked ||
        (changed && connectionState == State::Error))
        settle();
    publish();
    emit blockSettled();
}

bool ConnectionController::isBlockChanging() const
{
    return vpnManager->isKillSwitchChanging();
}

void ConnectionController::requestConnection(const ServerData &server)
{
    // Nothing to connect to: say so as any failed connection does.
    if (server.serverIp.isEmpty()) {
        showError(Reason::NoServer);
        return;
    }
    // With no network the request could only fail: it waits for the network to return.
    if (!online) {
        reconnectWhenOnline = true;
        publish();
        return;
    }
    // With the switch on, a connection is made only under a block in force: it is tried once
    // more, and the attempt goes on once the firewall has answered.
    if (blockGuardsTheConnect()) {
        vpnManager->setKillSwitchEnabled(true);
        if (vpnManager->isKillSwitchChanging()) {
            serverAwaitingBlock = server;
            return;
        }
    }
    requestConfiguration(server);
}

void ConnectionController::killSwitchSettled()
{
    if (const std::optional<ServerData> server = std::exchange(serverAwaitingBlock, std::nullopt))
        requestConfiguration(*server);
    else if (settleOnceFirewallAnswers || connectionState == State::Disconnected ||
             connectionState == State::Blocked)
        settle();
    publish();
}

// Where the block is what protects the attempt (a block that lets the service through), one not
// in force stops the connect. Where it is lifted for every request anyway, it would protect
// nothing: the fault is shown and the connect goes on.
bool ConnectionController::blockGuardsTheConnect() const
{
    return killSwitchEnabled && vpnManager->isKillSwitchSelective() &&
           vpnManager->killSwitchFault() != VpnManager::KillSwitchFault::None;
}

// A block that still fails ends the attempt as an error.
void ConnectionController::requestConfiguration(const ServerData &server)
{
    if (blockGuardsTheConnect()) {
        qCWarning(lcConnection)
            << "Not connecting: the kill switch is on and its block is not in force";
        showError(Reason::KillSwitchNotInForce);
        return;
    }
    // A configuration is asked for only once no removal is under way.
    if (vpnManager->isRemovalUnderWay()) {
        followStopWith(TunnelState::AfterStop::ConnectAgain);
        return;
    }
    // The city came from the network: quoted, with any control character escaped.
    qCInfo(lcConnection) << "Connecting to server" << server.id << server.city;
    if (connectionState != State::Reconnecting) {
        failureReason = Reason::ConfigurationUnavailable;
        enter(State::Connecting);
    }
    askForConfiguration(server);
}

void ConnectionController::askForConfiguration(const ServerData &server)
{
    vpnManager->prepareForConfigurationRequest();
    configurationWanted = true;
    askedServerId = server.id;
    emit requestVpnConnect(server.serverIp);
}

void ConnectionController::configurationReceived(const QByteArray &configData)
{
    // Asked for before the member gave up (a disconnect, the sign-out): nothing connects.
    if (!std::exchange(configurationWanted, false)) {
        qCInfo(lcConnection) << "A configuration no longer wanted came: not used";
        emit requestVpnDisconnect();
        return;
    }
    // The member chose another location while it was asked for: that one is asked for instead.
    if (askedServerId != current.id) {
        qCInfo(lcConnection) << "A configuration for a location no longer chosen came: not used";
        emit requestVpnDisconnect();
        askForConfiguration(current);
        return;
    }
    // A configuration that could run commands or is not WireGuard's is no configuration at all.
    const WireGuardConfig config = WireGuardConfig::read(configData);
    if (!config.isValid()) {
        qCDebug(lcUi).noquote() << "WireGuard configuration refused:" << config.refusal();
        configurationFailed();
        return;
    }
    configurationIssued = true;
    vpnManager->connectTunnel(config);
}

void ConnectionController::configurationFailed()
{
    if (!std::exchange(configurationWanted, false) && connectionState != State::Reconnecting &&
        connectionState != State::Connecting)
        return;
    // A request that failed because the network went is asked again once it returns.
    if (!online) {
        reconnectWhenOnline = true;
        showError(Reason::NoNetwork);
        return;
    }
    const QVector<ServerData> candidates = fallbackCandidates();
    if (fallbackAttempts >= maxFallbackAttempts || fallbackAttempts >= candidates.size()) {
        showError(failureReason);
        return;
    }
    const ServerData next = candidates.at(fallbackAttempts++);
    qCInfo(lcConnection) << "Auto-fallback attempt" << fallbackAttempts
                         << "- trying server:" << next.city << "(ping:" << next.ping << "ms)";
    chooseCurrent(next);
    rememberLocation(next.id);
    askForConfiguration(next);
}

ConnectionController::~ConnectionController()
{
    // A location chosen in the program's last turn is kept all the same.
    if (locationWriteTimer->isActive())
        writeLocation();
}

void ConnectionController::rememberLocation(int id)
{
    locationToRemember = id;
    locationWriteTimer->start();
}

void ConnectionController::writeLocation()
{
    AppSettings::setValue(AppSettings::LastServerId, locationToRemember);
}

void ConnectionController::showError(Reason reason)
{
    fallbackAttempts = 0;
    enter(State::Error, reason);
    vpnManager->setKillSwitchEnabled(killSwitchEnabled);
}

void ConnectionController::tunnelStateChanged(int state)
{
    if (state == ConnectionState::Connected) {
        // Up, yet carrying nothing until a peer answers.
        configurationIssued = false;
        if (connectionState != State::Reconnecting)
            enter(State::Connecting, Reason::WaitingForHandshake);
        vpnManager->awaitHandshake();
        return;
    }
    // A tunnel that never came up leaves nothing issued on the service: it hears at once, as it
    // would of a disconnect. Once up, the tunnel's own stop tells it.
    const bool neverUp = std::exchange(configurationIssued, false);
    if (neverUp)
        qCInfo(lcConnection)
            << "The tunnel did not come up: the service is told to withdraw its configuration";
    if (std::exchange(disconnectRequested, false) || neverUp)
        emit requestVpnDisconnect();
    const TunnelState::AfterStop next = std::exchange(afterStop, TunnelState::AfterStop::Settle);
    const Reason because = std::exchange(tryAgainBecause, Reason::None);
    switch (next) {
    case TunnelState::AfterStop::TryAgain:
        publish();
        continueAfterFailure(because);
        return;
    case TunnelState::AfterStop::ConnectAgain:
        publish();
        requestConnection(current);
        return;
    case TunnelState::AfterStop::Settle:
        break;
    }
    if (state != ConnectionState::Error) {
        settle();
        return;
    }
    showError(killSwitchEnabled &&
                      vpnManager->killSwitchFault() != VpnManager::KillSwitchFault::None
                  ? Reason::KillSwitchNotInForce
                  : Reason::TunnelFailed);
}

void ConnectionController::handshakeConfirmed()
{
    if (isTunnelUp())
        enter(State::Connected);
}

void ConnectionController::retryAfterStop(Reason reason)
{
    qCWarning(lcConnection) << "The tunnel cannot carry traffic:" << reason;
    disconnectRequested = true;
    followStopWith(TunnelState::AfterStop::TryAgain, reason);
    vpnManager->disconnectTunnel();
}

void ConnectionController::followStopWith(TunnelState::AfterStop next, Reason because)
{
    if (next == TunnelState::AfterStop::ConnectAgain &&
        afterStop == TunnelState::AfterStop::TryAgain)
        return;
    afterStop = next;
    tryAgainBecause = because;
    publish();
}

void ConnectionController::tunnelLost()
{
    qCWarning(lcConnection) << "The tunnel was lost: connecting again to" << current.city;
    followStopWith(TunnelState::AfterStop::TryAgain, Reason::TunnelLost);
    enter(State::Reconnecting, Reason::TunnelLost);
}

// A lost tunnel is made again to the same server first; an attempt that failed goes on with the
// next candidate.
void ConnectionController::continueAfterFailure(Reason reason)
{
    if (reason == Reason::TunnelLost) {
        failureReason = reason;
        requestConnection(current);
        return;
    }
    if (connectionState != State::Reconnecting)
        failureReason = reason;
    configurationFailed();
}

// The old tunnel protects until it is gone; the state changes once the new one is asked for.
void ConnectionController::disconnectForNewServer()
{
    disconnectRequested = true;
    followStopWith(TunnelState::AfterStop::ConnectAgain);
    vpnManager->disconnectTunnel();
}

void ConnectionController::runDisconnectSequence()
{
    enter(State::Disconnecting);
    vpnManager->disconnectTunnel();
}

// Every server of the list, whatever the servers page filters or searches.
QVector<ServerData> ConnectionController::fallbackCandidates() const
{
    QVector<ServerData> candidates;
    for (const int id : listedIds) {
        const std::optional<ServerData> server = listed(id);
        if (server && server->hasValidLatency() && server->id != current.id)
            candidates.append(*server);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ServerData &a, const ServerData &b) { return a.ping < b.ping; });
    return candidates;
}

std::optional<ServerData> ConnectionController::listed(int id) const
{
    return serverLookup ? serverLookup(id) : std::nullopt;
}

void ConnectionController::refreshCurrentServer()
{
    if (const std::optional<ServerData> server = listed(current.id)) {
        current = *server;
        // A new latency or favourite mark is no change of the tunnel: nobody is told.
        shown.server = current;
    }
}

void ConnectionController::probe(const QVector<ServerData> &servers)
{
    QVector<QPair<int, QString>> requests;
    requests.reserve(servers.size());
    for (const ServerData &server : servers)
        requests.append({server.id, probeHost(server)});
    emit requestPings(requests);
}

void ConnectionController::refreshLatencies()
{
    if (signedIn && shownServers)
        probe(shownServers());
}

void ConnectionController::measureEveryServer()
{
    if (!signedIn)
        return;
    QVector<ServerData> servers;
    for (const int id : listedIds) {
        if (const std::optional<ServerData> server = listed(id))
            servers.append(*server);
    }
    probe(servers);
}

void ConnectionController::stopLatencyRefresh()
{
    signedIn = false;
    pingRefreshTimer->stop();
}

void ConnectionController::logOut()
{
    afterStop = TunnelState::AfterStop::Settle;
    reconnectWhenOnline = false;
    serverAwaitingBlock.reset();
    configurationWanted = false;
    fallbackAttempts = 0;
    stopLatencyRefresh();
    if (isIdle() && !vpnManager->isRemovalUnderWay())
        return;
    runDisconnectSequence();
}

void ConnectionController::shutDown(int noticeTimeoutMs)
{
    afterStop = TunnelState::AfterStop::Settle;
    if (!vpnManager->shutDown())
        return;
    // The disconnect notice is best effort: the member is leaving either way.
    QEventLoop waitForNotice;
    QTimer::singleShot(noticeTimeoutMs, &waitForNotice, &QEventLoop::quit);
    connect(this, &ConnectionController::disconnectNoticeAnswered, &waitForNotice,
            &QEventLoop::quit);
    emit requestVpnDisconnect();
    waitForNotice.exec();
}

// The server stopped answering: the connection moves to the fastest other server, as a failed
// request does. The member's own choice stays the location offered next time.
void ConnectionController::leaveDeadServer()
{
    if (connectionState != State::Connected || !online)
        return;
    const QVector<ServerData> candidates = fallbackCandidates();
    if (candidates.isEmpty())
        return;
    const ServerData next = candidates.first();
    qCWarning(lcConnection) << "Server stopped answering:" << current.name << "- switching to"
                            << next.name;
    enter(State::Reconnecting, Reason::ServerNotAnswering);
    failureReason = Reason::ServerNotAnswering;
    emit serverAbandoned(current.name, next.name);
    chooseCurrent(next);
    disconnectForNewServer();
}

// Every listed server is measured again, as when the list arrived: the machine may be on
// another network now.
void ConnectionController::resumeAfterSleep()
{
    vpnManager->checkHealthNow();
    measureEveryServer();
}

void ConnectionController::networkChanged()
{
    // The monitor's answer stands before it tells of the route: a route that brings the network
    // back counts here, although onlineChanged comes after.
    if (!networkMonitor->isOnline())
        return;
    vpnManager->networkChanged();
    measureEveryServer();
}

void ConnectionController::onlineChanged(bool isOnline)
{
    online = isOnline;
    if (!online) {
        qCInfo(lcConnection) << "No network";
        reconnectWhenOnline = reconnectWhenOnline || connectionState == State::Connected ||
                              connectionState == State::Connecting;
        // The tunnel stays, but carries nothing until the network returns.
        if (connectionState == State::Connected)
            enter(State::Reconnecting, Reason::NoNetwork);
        publish();
        return;
    }
    qCInfo(lcConnection) << "Network is back";
    const bool waitedWithTunnel =
        connectionState == State::Reconnecting && stateReason == Reason::NoNetwork;
    if (waitedWithTunnel && isTunnelUp()) {
        reconnectWhenOnline = false;
        enter(State::Connected);
        vpnManager->checkHealthNow();
    }
    publish();
    // Idle after a request the network took, or reconnecting with nothing under way.
    const bool waiting = isIdle() || (connectionState == State::Reconnecting && !isTunnelUp() &&
                                      !configurationWanted && !vpnManager->isRemovalUnderWay());
    if (std::exchange(reconnectWhenOnline, false) && signedIn && waiting)
        requestConnection(current);
}
