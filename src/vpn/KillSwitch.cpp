/*
 * Decides when the firewall block that keeps traffic off anything but the tunnel is wanted, asks
 * TunnelTools to put or lift it and tracks the answers. blockWanted follows what was last asked,
 * killSwitchActive what the tools last confirmed, and firewallStepsUnanswered counts steps sent
 * but not yet answered, so only the answer to the latest step sets the fault and signals that
 * things settled. Under isSelective() the block stays up and is rebuilt as service addresses,
 * resolvers or the network change; otherwise it is lifted for service and configuration requests
 * and put back while the tunnel is down. A file in the state directory outlives the process to
 * mark a block that may still be in force.
 */
#include "vpn/KillSwitch.h"

#include "platform/Privileges.h"
#include "platform/Resolvers.h"
#include "platform/StateDirectory.h"
#include "types/LogCategories.h"
#include "vpn/ServiceAddresses.h"
#include "vpn/TunnelTools.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace {

// The helper takes at most 64 services; a service needs a handful.
constexpr int maximumServiceHoles = 32;

// Noted on disk while a block is in force, so that a run after one that ended without lifting
// it (a crash, a power cut) knows to lift it, and every other run with the switch off leaves
// the firewall tool (and the helper) alone.
QString blockNotePath()
{
    return Platform::stateDirectory() + QStringLiteral("/kill-switch-in-force");
}

bool blockMayBeInForce()
{
    return QFile::exists(blockNotePath());
}

void noteBlockInForce(bool inForce)
{
    // Only the file's existence matters: an empty file marks the block, and a failed removal is
    // not reported.
    if (!inForce) {
        QFile::remove(blockNotePath());
        return;
    }
    // The state folder may not exist yet; opening write-only then creates the empty note.
    QDir().mkpath(Platform::stateDirectory());
    QFile note(blockNotePath());
    if (!note.open(QIODevice::WriteOnly))
        qCDebug(lcVpn) << "Cannot note the kill switch in" << blockNotePath();
}

} // namespace

KillSwitch::KillSwitch(TunnelTools *tools, const Platform::CommandSet &commands, QObject *parent)
    : QObject(parent)
    , tools(tools)
    , commands(commands)
    , serviceAddresses(new ServiceAddresses(this))
{
    // The note alone is known here; whether the block stays or goes waits for
    // setKillSwitchEnabled, which lifts it when off because blockMayBeInForce still sees the file.
    if (blockMayBeInForce()) {
        qCWarning(lcVpn) << "A kill switch block left by an earlier run may be in force: it "
                            "follows the switch now";
        leftByEarlierRun = true;
    }
    connect(tools, &TunnelTools::killSwitchPut, this, &KillSwitch::blockPut);
    connect(tools, &TunnelTools::killSwitchLifted, this, &KillSwitch::blockLifted);
    connect(serviceAddresses, &ServiceAddresses::changed, this,
            &KillSwitch::refreshActiveKillSwitch);
    // Resolvers are watched only under isSelective(), the one case where refreshActiveKillSwitch
    // rebuilds the block.
    if (isSelective())
        watchResolvers();
}

// Files are replaced rather than written in place: their folders are watched.
void KillSwitch::watchResolvers()
{
    auto *resolverWatcher = new QFileSystemWatcher(this);
    for (const QString &file : Platform::resolverConfigurationFiles()) {
        // resolv.conf is often a link into the folder where a resolver manager writes.
        for (const QString &path : {file, QFileInfo(file).canonicalFilePath()}) {
            const QString folder = QFileInfo(path).path();
            if (!path.isEmpty() && QFileInfo::exists(folder) &&
                !resolverWatcher->directories().contains(folder))
                resolverWatcher->addPath(folder);
        }
    }
    connect(resolverWatcher, &QFileSystemWatcher::directoryChanged, this,
            &KillSwitch::resolversMayHaveChanged);
}

void KillSwitch::setKillSwitchEnabled(bool enabled)
{
    killSwitchEnabled = enabled;
    configurationRequestPending = false;
    // Turning off clears the fault, then lifts whenever a block might exist, including one noted
    // by an earlier run.
    if (!enabled) {
        setKillSwitchFault(Fault::None);
        if (blockWanted || killSwitchActive || blockMayBeInForce())
            deactivateKillSwitch();
        return;
    }
    // Turning on puts nothing while a block is in force or on its way; otherwise it puts one when
    // the tunnel is down and a block may go up now, or at once under isSelective().
    if (isBlockInForceOrComing())
        return;
    if ((tunnelDown && mayPutBlockNow()) || isSelective())
        activateKillSwitch();
}

void KillSwitch::setLocalNetworkAllowed(bool allowed)
{
    if (allowed == localNetworkAllowed)
        return;
    // A changed setting rebuilds a wanted block at once, so the local-network rule follows it.
    localNetworkAllowed = allowed;
    if (blockWanted)
        putBlock();
}

void KillSwitch::setServiceUrls(const QStringList &urls)
{
    serviceAddresses->setServiceUrls(urls);
}

void KillSwitch::deactivateKillSwitchIfActive()
{
    if (blockWanted)
        deactivateKillSwitch();
}

void KillSwitch::prepareForConfigurationRequest()
{
    // Under isSelective() requests go through the block, so nothing is lifted; otherwise the block
    // is lifted for the request.
    if (isSelective())
        return;
    configurationRequestPending = true;
    deactivateKillSwitchIfActive();
}

void KillSwitch::configurationRequestEnded()
{
    configurationRequestPending = false;
}

void KillSwitch::beginServiceRequest()
{
    if (isSelective())
        return;
    // Overlapping requests are counted so the block comes back only after the last ends: with two
    // in flight, the first end brings the count to 1 and returns.
    ++serviceRequestsInFlight;
    deactivateKillSwitchIfActive();
}

void KillSwitch::endServiceRequest()
{
    // An end without a matching begin is ignored, keeping the count from going below zero.
    if (isSelective() || serviceRequestsInFlight == 0)
        return;
    if (--serviceRequestsInFlight > 0)
        return;
    // Put back only if the switch is on, the tunnel down, no block already wanted and no
    // configuration request pending that would lift it again.
    if (killSwitchEnabled && tunnelDown && !blockWanted && !configurationRequestPending)
        activateKillSwitch();
}

void KillSwitch::setTunnelDown(bool down)
{
    tunnelDown = down;
}

void KillSwitch::letTunnelThrough(const QVector<Peer> &peers)
{
    // Only stored: the peers reach the firewall with the next putBlock.
    tunnelPeers = peers;
}

void KillSwitch::closeToTunnel()
{
    tunnelPeers.reset();
}

void KillSwitch::giveWayToTunnel()
{
    if (!isSelective() && blockWanted)
        deactivateKillSwitch();
}

bool KillSwitch::putBlockBeforeTunnel()
{
    // Tells the caller whether a block was asked for ahead of the tunnel; false when the switch is
    // off or isSelective() does not hold.
    if (!killSwitchEnabled || !isSelective())
        return false;
    activateKillSwitch();
    return true;
}

void KillSwitch::tunnelStopped()
{
    // Under isSelective() the block is put again even when one is in force, so its rules are
    // rebuilt; with the switch off, a block still wanted is lifted.
    if (killSwitchEnabled && (!isBlockInForceOrComing() || isSelective()) && mayPutBlockNow())
        activateKillSwitch();
    else if (!killSwitchEnabled && blockWanted)
        deactivateKillSwitch();
}

void KillSwitch::networkChanged()
{
    serviceAddresses->refresh();
    // Another network may mean other resolvers: the block in force takes them at once.
    refreshActiveKillSwitch();
}

void KillSwitch::shutDown(int timeoutMs)
{
    // Later answers to queued steps no longer reach this object once it is shutting down.
    disconnect(tools, nullptr, this, nullptr);
    if (!blockWanted && !killSwitchActive)
        return;
    qCDebug(lcVpn) << "Deactivating kill switch - restoring normal traffic";
    // The note goes only on a confirmed lift; a failed one keeps it, so the next run lifts the
    // block.
    if (tools->liftKillSwitchNow(timeoutMs))
        noteBlockInForce(false);
    // No answers will be handled any more, so the counter is zeroed with the flags.
    blockWanted = killSwitchActive = false;
    firewallStepsUnanswered = 0;
}

void KillSwitch::activateKillSwitch()
{
    if (tunnelPeers && isSelective())
        qCDebug(lcVpn) << "Kill switch: only the tunnel may carry traffic";
    else
        qCDebug(lcVpn) << "Activating kill switch - blocking all non-VPN traffic";
    serviceAddresses->refresh();
    putBlock();
}

void KillSwitch::deactivateKillSwitch()
{
    qCDebug(lcVpn) << "Deactivating kill switch - restoring normal traffic";
    blockWanted = false;
    // Counted before asking; blockLifted takes it back when the answer comes.
    ++firewallStepsUnanswered;
    tools->liftKillSwitch();
}

void KillSwitch::putBlock()
{
    blockWanted = true;
    ++firewallStepsUnanswered;
    tools->putKillSwitch(killSwitchRules());
}

void KillSwitch::blockPut(bool inForce)
{
    --firewallStepsUnanswered;
    // killSwitchActive takes each answer, even one a later step will overrule.
    killSwitchActive = inForce;
    if (inForce) {
        noteBlockInForce(true);
        qCInfo(lcVpn) << "Kill switch: the block is in force";
    } else {
        qCWarning(lcVpn) << "Kill switch: the block was refused";
    }
    // A step asked for since decides what the member is told.
    if (firewallStepsUnanswered > 0)
        return;
    noteBlockAttempt(inForce);
    firewallAnswered();
}

void KillSwitch::blockLifted(bool lifted)
{
    --firewallStepsUnanswered;
    // A block that could not be lifted stays in force, and noted, to be lifted at the next chance;
    // one that was never put (refused, or no rights) is no block for a refused lift either.
    const bool wasInForce = killSwitchActive || blockMayBeInForce();
    if (lifted) {
        noteBlockInForce(false);
        qCInfo(lcVpn) << "Kill switch: the block is lifted";
    } else if (wasInForce) {
        qCWarning(lcVpn) << "The kill switch's block could not be lifted: it stays in force";
    } else {
        qCWarning(lcVpn) << "The kill switch's block could not be lifted, and none was put";
    }
    // Example: a refused lift with no block active and no note leaves killSwitchActive false
    // rather than claiming a block.
    killSwitchActive = !lifted && wasInForce;
    // Lift answers never go through noteBlockAttempt, so they leave the fault as it was.
    if (firewallStepsUnanswered == 0)
        firewallAnswered();
}

void KillSwitch::firewallAnswered()
{
    emit stepsAnswered();
    // What the driver did with the answer may have asked for another step.
    if (firewallStepsUnanswered == 0)
        emit killSwitchSettled();
}

void KillSwitch::noteBlockAttempt(bool inForce)
{
    if (inForce) {
        setKillSwitchFault(Fault::None);
        return;
    }
    // A refusal without a bus-level problem is put down to the firewall itself.
    switch (tools->lastProblem()) {
    case TunnelTools::Problem::HelperMissing:
        setKillSwitchFault(Fault::HelperMissing);
        return;
    case TunnelTools::Problem::PermissionRefused:
        setKillSwitchFault(Fault::PermissionRefused);
        return;
    case TunnelTools::Problem::None:
        setKillSwitchFault(Fault::FirewallRefused);
        return;
    }
}

void KillSwitch::setKillSwitchFault(Fault fault)
{
    // An unchanged fault emits nothing, so listeners hear each change once.
    if (fault == blockFault)
        return;
    blockFault = fault;
    if (fault != Fault::None)
        qCWarning(lcVpn) << "The kill switch's block is not in force:" << fault;
    else if (killSwitchEnabled)
        qCDebug(lcVpn) << "The kill switch's block is in force again";
    else
        qCDebug(lcVpn) << "The kill switch is off: its block is no longer wanted";
    emit killSwitchFaultChanged(fault);
}

void KillSwitch::refreshActiveKillSwitch()
{
    // Only a wanted block under isSelective() is rebuilt.
    if (!blockWanted || !isSelective())
        return;
    putBlock();
}

void KillSwitch::resolversMayHaveChanged()
{
    // Compared with the resolvers the current rules were built from, so folder changes that leave
    // them alone cost no firewall call.
    if (blockWanted && Platform::configuredResolvers() != blockResolvers)
        refreshActiveKillSwitch();
}

Platform::KillSwitchRules KillSwitch::killSwitchRules()
{
    Platform::KillSwitchRules rules;
    // holes counts every address and port pair across all hosts and keeps the first 32; later
    // pairs are dropped, and a host left empty is not sent. Example: with 3 ports, 10 addresses
    // fill 30 holes and the 11th gets 2.
    int holes = 0;
    for (const QStringList &addresses : serviceAddresses->hosts()) {
        Platform::KillSwitchRules::ServiceHost host;
        for (const QString &address : addresses) {
            for (const quint16 port : serviceAddresses->ports()) {
                if (holes++ < maximumServiceHoles)
                    host.append({address, port});
            }
        }
        if (!host.isEmpty())
            rules.services.append(host);
    }
    rules.ownerUid = Platform::currentUserId();
    rules.localNetwork = localNetworkAllowed;
    rules.resolvers = Platform::configuredResolvers();
    // Kept for resolversMayHaveChanged to compare against.
    blockResolvers = rules.resolvers;
    // Without peers the rules name no tunnel interface, which HelperTunnelTools sends as a tunnel
    // of false.
    if (tunnelPeers) {
        rules.tunnelInterface = QLatin1String(Platform::CommandSet::tunnelName);
        rules.peers = *tunnelPeers;
    }
    return rules;
}
