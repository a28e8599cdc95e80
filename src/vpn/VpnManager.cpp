/*
 * Drives the tunnel through the tools, the kill switch and the traffic meter, which the
 * constructor creates and wires to its own slots. A connect runs changeConnectionState,
 * startTunnel, resolvePeers and installTunnel; the block is asked for first, and the configuration
 * reaches the tool only once the firewall has answered. installFinished then makes the state
 * Connected and starts the meter. Each stop queues its failure flag in pendingStops and asks for a
 * removal; removalFinished takes the flags off oldest first, and a connect that came meanwhile
 * waits in startAfterRemoval until the queue is empty. Most public methods further down only pass
 * through to the kill switch or the meter.
 */
#include "vpn/VpnManager.h"

#include "platform/Privileges.h"
#include "platform/StateDirectory.h"
#include "types/LogCategories.h"
#include "vpn/HelperTunnelTools.h"
#include "vpn/KillSwitch.h"
#include "vpn/LocalTunnelTools.h"
#include "vpn/TrafficMeter.h"
#include "vpn/WireGuardConfig.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QTimer>

#include <utility>

namespace {

// The default factory, which picks the privileged half by the rights the process has now.
TunnelTools *toolsByRights(const Platform::CommandSet &commands, const QString &configPath)
{
    if (Platform::hasNetworkAdminRights())
        return VpnManager::localTools(commands, configPath);
    return new HelperTunnelTools();
}

// A function-local static, so setToolsFactory can swap it, and it is set up on first use.
VpnManager::ToolsFactory &toolsFactory()
{
    static VpnManager::ToolsFactory factory = toolsByRights;
    return factory;
}

} // namespace

void VpnManager::setToolsFactory(const ToolsFactory &factory)
{
    // An empty factory puts the default back, so a test can undo its own choice.
    toolsFactory() = factory ? factory : toolsByRights;
}

bool VpnManager::runNetsh(const QStringList &arguments)
{
    // A default Timings is used here, not one given to setTimings: the call waits at most 5000 ms.
    return LocalTunnelTools::runTool(Platform::CommandSet::netsh(arguments),
                                     Timings().toolTimeoutMs);
}

TunnelTools *VpnManager::localTools(const Platform::CommandSet &commands, const QString &configPath)
{
    return new LocalTunnelTools(commands, configPath);
}

// The tools are made before the kill switch and the meter because both take them.
VpnManager::VpnManager(QObject *parent, const Platform::CommandSet &commands)
    : QObject(parent)
    , handshakeTimer(new QTimer(this))
    , handshakeDeadline(new QTimer(this))
{
    // No safe folder, no path: an install then fails as one that cannot write its file.
    const QString configFolder = Platform::tunnelConfigurationFolder();
    if (!configFolder.isEmpty())
        configPath = configFolder + QStringLiteral("/") + tunnelName + QStringLiteral(".conf");
    // Left by a run that ended without removing its tunnel: it holds a private key. A tunnel
    // that outlived it is removed before the next one, by force where the file is needed.
    if (QFile::remove(configPath)) {
        qCWarning(lcVpn) << "A tunnel configuration left by an earlier run was deleted: its tunnel "
                            "is removed before the next one";
        leftByEarlierRun = true;
    }

    // Only the native set goes through the replaceable factory; any other set gets local tools
    // directly.
    const bool nativeSet = commands.kind() == Platform::CommandSet::native().kind();
    tools = nativeSet ? toolsFactory()(commands, configPath) : localTools(commands, configPath);
    // Reparented so the tools end with this manager, whichever factory made them.
    tools->setParent(this);
    connect(tools, &TunnelTools::installFinished, this, &VpnManager::processWgUpFinished);
    connect(tools, &TunnelTools::removalFinished, this, &VpnManager::removalFinished);
    connect(tools, &TunnelTools::tunnelVanished, this,
            [this] { loseTunnel("the system helper saw it end"); });
    connect(tools, &TunnelTools::tunnelChanged, this, &VpnManager::tunnelChangedUnderHelper);

    killSwitch = new KillSwitch(tools, commands, this);
    connect(killSwitch, &KillSwitch::killSwitchFaultChanged, this,
            &VpnManager::killSwitchFaultChanged);
    connect(killSwitch, &KillSwitch::stepsAnswered, this, &VpnManager::installOnceBlockDecided);
    connect(killSwitch, &KillSwitch::killSwitchSettled, this, &VpnManager::killSwitchSettled);

    meter = new TrafficMeter(tools, tunnelName, this);
    connect(meter, &TrafficMeter::updateDownloadSpeed, this, &VpnManager::updateDownloadSpeed);
    connect(meter, &TrafficMeter::updateUploadSpeed, this, &VpnManager::updateUploadSpeed);
    connect(meter, &TrafficMeter::connectionTimeUpdated, this, &VpnManager::connectionTimeUpdated);
    connect(meter, &TrafficMeter::tunnelHealthChanged, this, &VpnManager::tunnelHealthChanged);
    connect(meter, &TrafficMeter::tunnelDead, this, &VpnManager::tunnelDead);
    connect(meter, &TrafficMeter::tunnelNotFound, this,
            [this] { loseTunnel("its tool no longer finds it"); });
    connect(meter, &TrafficMeter::firstHandshakeRead, this, &VpnManager::handshakeAwaited);

    // Both timers are single-shot and lead to askForHandshake: the first paces the polling, the
    // second ends the wait.
    handshakeTimer->setSingleShot(true);
    connect(handshakeTimer, &QTimer::timeout, this, &VpnManager::askForHandshake);
    handshakeDeadline->setSingleShot(true);
    connect(handshakeDeadline, &QTimer::timeout, this, &VpnManager::askForHandshake);
}

void VpnManager::setTimings(const Timings &newTimings)
{
    timings = newTimings;
    meter->setTimings(timings);
    // Only LocalTunnelTools has a time-out that can be set here; other kinds are left as they are.
    if (auto *local = qobject_cast<LocalTunnelTools *>(tools))
        local->setToolTimeout(timings.toolTimeoutMs);
}

void VpnManager::setState(int newState)
{
    state = newState;
    // The block counts the tunnel as down only in Disconnected and Error; every other state counts
    // as up.
    killSwitch->setTunnelDown(state == ConnectionState::Disconnected ||
                              state == ConnectionState::Error);
}

void VpnManager::changeConnectionState(int newState, QByteArray configData)
{
    // Disconnecting has its own path, which also ends the configuration request through
    // disconnectTunnel.
    if (newState == ConnectionState::Disconnecting) {
        disconnectTunnel();
        return;
    }
    killSwitch->configurationRequestEnded();
    // A state other than Connecting is only recorded, with no connectionStateChanged. Connected
    // keeps the meter running, and any other state stops it.
    if (newState != ConnectionState::Connecting) {
        if (newState != ConnectionState::Connected)
            meter->stop();
        setState(newState);
        return;
    }
    const WireGuardConfig config = WireGuardConfig::read(configData);
    if (!config.isValid()) {
        // Refused before anything of it reaches the disk or a tool, not even the removal.
        qCDebug(lcVpn).noquote() << "WireGuard configuration refused:" << config.refusal();
        // Passing through Connecting lets finishStop end it as Error and emit that, as it does for
        // a failed attempt.
        setState(ConnectionState::Connecting);
        finishStop(true);
        return;
    }
    connectTunnel(config);
}

void VpnManager::connectTunnel(const WireGuardConfig &config)
{
    setState(ConnectionState::Connecting);
    killSwitch->configurationRequestEnded();
    startTunnel(config);
}

void VpnManager::disconnectTunnel()
{
    setState(ConnectionState::Disconnecting);
    killSwitch->configurationRequestEnded();
    stopTunnel(false);
}

void VpnManager::startTunnel(const WireGuardConfig &config)
{
    // The removal would delete the new file and end the new tunnel's bookkeeping: it goes first.
    if (isRemovalUnderWay()) {
        qCDebug(lcVpn) << "WireGuard tunnel waits for the removal under way";
        startAfterRemoval = config;
        return;
    }
    killSwitch->giveWayToTunnel();
    // The incremented count marks this attempt, so lookups started by an earlier one are dropped.
    resolvePeers(config, ++connectAttempts, {}, 0);
}

// The kill switch lets the tunnel's peers through by address: endpoint names are looked up first,
// without blocking; addresses go straight on.
void VpnManager::resolvePeers(const WireGuardConfig &config, int attempt,
                              QVector<Platform::KillSwitchRules::Peer> resolved, int next)
{
    const QVector<WireGuardConfig::Endpoint> endpoints = config.endpoints();
    for (; next < endpoints.size(); ++next) {
        const WireGuardConfig::Endpoint &endpoint = endpoints.at(next);
        // A null address means the host is not a literal address and must be looked up.
        if (QHostAddress(endpoint.host).isNull())
            break;
        resolved.append({QHostAddress(endpoint.host).toString(), endpoint.port});
    }
    if (next == endpoints.size()) {
        installTunnel(config, resolved);
        return;
    }
    const WireGuardConfig::Endpoint endpoint = endpoints.at(next);
    // Captured by value, with mutable so the copy of resolved can grow. A lookup that finds
    // nothing adds no peer for that endpoint and the attempt goes on.
    QHostInfo::lookupHost(endpoint.host, this, [=](const QHostInfo &answer) mutable {
        // A reply that comes after a newer attempt began, or once connecting stopped, is ignored.
        if (attempt != connectAttempts || state != ConnectionState::Connecting)
            return;
        for (const QHostAddress &address : answer.addresses())
            resolved.append({address.toString(), endpoint.port});
        resolvePeers(config, attempt, resolved, next + 1);
    });
}

void VpnManager::installTunnel(const WireGuardConfig &config,
                               const QVector<Platform::KillSwitchRules::Peer> &peers)
{
    // Set before anything reaches the tool, so a stop or a quit from here on treats a tunnel as
    // possibly up.
    tunnelInUse = true;
    killSwitch->letTunnelThrough(peers);
    tunnelRanges = config.allowedRanges();
    // The attempt never runs unprotected: the block now lets this tunnel and its peers through,
    // and the tool gets the configuration once the firewall says so.
    configAwaitingBlock = config.fileText();
    // True means firewall steps are under way: their answer comes back through stepsAnswered to
    // installOnceBlockDecided.
    if (killSwitch->putBlockBeforeTunnel())
        return;
    handToTool(*std::exchange(configAwaitingBlock, std::nullopt));
}

void VpnManager::releaseTunnel()
{
    tunnelInUse = false;
    killSwitch->closeToTunnel();
}

// A block that cannot be put in force ends the attempt; the member is told why.
void VpnManager::installOnceBlockDecided()
{
    // Nothing waits when stepsAnswered came for other steps, or a stop has cleared the
    // configuration.
    if (!configAwaitingBlock)
        return;
    const QByteArray configText = *std::exchange(configAwaitingBlock, std::nullopt);
    if (killSwitch->isBlockMissing()) {
        qCDebug(lcVpn) << "Not connecting: the kill switch is on and its block is not in force";
        releaseTunnel();
        finishStop(true);
        return;
    }
    handToTool(configText);
}

void VpnManager::handToTool(const QByteArray &configText)
{
    // Even when nothing was started, the stop still asks for a removal and ends as Error through
    // removalFinished.
    if (!tools->install(configText)) {
        qCDebug(lcVpn) << "Failed to create WireGuard config file";
        stopTunnel(true);
    }
}

void VpnManager::processWgUpFinished(int exitCode, QString errorText)
{
    // Any non-zero exit code from the install is a failed attempt, which is removed again.
    if (exitCode != 0) {
        qCDebug(lcVpn) << "WireGuard tunnel start failed with exit code" << exitCode << errorText;
        stopTunnel(true);
        return;
    }
    qCInfo(lcVpn) << "WireGuard tunnel is up";
    setState(ConnectionState::Connected);
    meter->start();
    emit connectionStateChanged(state);
    killSwitch->giveWayToTunnel();
}

void VpnManager::stopTunnel(bool failed)
{
    // A stop cancels a connect held for a removal and a configuration still waiting for its block.
    startAfterRemoval.reset();
    configAwaitingBlock.reset();
    stopHandshakeWait();
    meter->stop();
    // The flag is queued before the removal is asked for, so the answer finds it even if it comes
    // at once.
    pendingStops.append(failed);
    tools->remove();
}

void VpnManager::removalFinished(bool removed)
{
    // Answers with nothing queued are ignored, such as those after shutDown cleared the queue.
    if (pendingStops.isEmpty())
        return;
    // Only a tunnel this client handed over can be left up by a removal that failed; the
    // removal the disconnect sequence runs with nothing up fails harmlessly without a helper.
    lastRemovalFailed = !removed && tunnelInUse;
    // Example: stopTunnel(false) whose removal fails while tunnelInUse still ends as Error.
    const bool failed = pendingStops.takeFirst() || lastRemovalFailed;
    if (!startAfterRemoval) {
        finishStop(failed);
        return;
    }
    // A newer connection waits for this removal: the state and the block are that connection's.
    releaseTunnel();
    // Only the last outstanding removal starts the held connect; earlier answers just take their
    // flag off the queue.
    if (!isRemovalUnderWay())
        startTunnel(*std::exchange(startAfterRemoval, std::nullopt));
}

void VpnManager::finishStop(bool failed)
{
    releaseTunnel();
    setState(failed ? ConnectionState::Error : ConnectionState::Disconnected);
    killSwitch->tunnelStopped();
    emit connectionStateChanged(state);
}

bool VpnManager::shutDown()
{
    stopHandshakeWait();
    meter->stop();
    pendingStops.clear();
    startAfterRemoval.reset();
    const bool tunnelWasUp = tunnelInUse;
    // Waits for the removal only when a tunnel was handed over, and at most toolTimeoutMs.
    if (tunnelInUse && !tools->removeNow(timings.toolTimeoutMs))
        qCWarning(lcVpn) << "Quitting: the tunnel could not be removed";
    releaseTunnel();
    setState(ConnectionState::Disconnected);
    // Answers still on their way would tell of a tunnel or a block after this.
    disconnect(tools, nullptr, this, nullptr);
    // The meter listens to the tools too, so its connections are cut as well.
    disconnect(tools, nullptr, meter, nullptr);
    killSwitch->shutDown(timings.toolTimeoutMs);
    return tunnelWasUp;
}

void VpnManager::setFiguresShown(bool shown)
{
    meter->setFiguresShown(shown);
}

void VpnManager::checkConnectionStatus()
{
    meter->checkConnectionStatus();
}

void VpnManager::updateConnectionTimer()
{
    meter->updateConnectionTimer();
}

WireGuardReadings::TransferTotals VpnManager::trafficTotals() const
{
    return meter->trafficTotals();
}

qint64 VpnManager::transferIntervalMs() const
{
    return meter->transferIntervalMs();
}

bool VpnManager::isReadingTunnel() const
{
    return meter->isReading();
}

bool VpnManager::isTunnelStale() const
{
    return meter->isTunnelStale();
}

void VpnManager::checkHealthNow()
{
    meter->checkHealthNow();
}

void VpnManager::networkChanged()
{
    killSwitch->networkChanged();
    // After the block is told of the new route, the meter reads the handshakes without waiting for
    // the next poll.
    meter->checkHealthNow();
}

bool VpnManager::foundWhatAnEarlierRunLeft() const
{
    // True when either the leftover configuration file or a leftover block was found.
    return leftByEarlierRun || killSwitch->foundBlockLeftByEarlierRun();
}

void VpnManager::setKillSwitchEnabled(bool enabled)
{
    killSwitch->setKillSwitchEnabled(enabled);
}

void VpnManager::setLocalNetworkAllowed(bool allowed)
{
    killSwitch->setLocalNetworkAllowed(allowed);
}

void VpnManager::setServiceUrls(const QStringList &urls)
{
    killSwitch->setServiceUrls(urls);
}

void VpnManager::deactivateKillSwitchIfActive()
{
    killSwitch->deactivateKillSwitchIfActive();
}

void VpnManager::prepareForConfigurationRequest()
{
    killSwitch->prepareForConfigurationRequest();
}

void VpnManager::beginServiceRequest()
{
    killSwitch->beginServiceRequest();
}

void VpnManager::endServiceRequest()
{
    killSwitch->endServiceRequest();
}

bool VpnManager::isKillSwitchActive() const
{
    return killSwitch->isKillSwitchActive();
}

bool VpnManager::isKillSwitchChanging() const
{
    return killSwitch->isKillSwitchChanging();
}

VpnManager::KillSwitchFault VpnManager::killSwitchFault() const
{
    return killSwitch->killSwitchFault();
}

bool VpnManager::isKillSwitchSelective() const
{
    return killSwitch->isSelective();
}
