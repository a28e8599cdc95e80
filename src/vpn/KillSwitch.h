#pragma once

#include "platform/CommandSet.h"
#include "types/TunnelState.h"

#include <QObject>
#include <QStringList>
#include <QVector>

#include <optional>

class ServiceAddresses;
class TunnelTools;

// The firewall kill switch: the block that keeps traffic off every way but the tunnel while the
// member's switch is on, why it is not in force where it should be, the local network beside it,
// and the note on disk that tells the next run a block may still be in force. The tunnel driver
// tells it what the tunnel does; it puts and lifts the block through the tunnel's tools.
class KillSwitch : public QObject {
    Q_OBJECT

public:
    using Fault = TunnelState::BlockFault;
    using Peer = Platform::KillSwitchRules::Peer;

    KillSwitch(TunnelTools *tools, const Platform::CommandSet &commands, QObject *parent = nullptr);

    // The member's switch: a selective block also holds while a tunnel is up, one that stops
    // everything only while none is.
    void setKillSwitchEnabled(bool enabled);
    // Whether the local network passes the block; a block in force is put again with it.
    void setLocalNetworkAllowed(bool allowed);
    // The client's own services, which a selective block lets through.
    void setServiceUrls(const QStringList &urls);
    void deactivateKillSwitchIfActive();
    // Before asking for a configuration: a block that stops everything is lifted until the
    // tunnel starts, stops, or the switch is set again.
    void prepareForConfigurationRequest();
    // The configuration asked for came, or will not: nothing more waits for it.
    void configurationRequestEnded();
    // Around each sign-in request: a block that stops everything is lifted while it runs and
    // put back once the last reply is in.
    void beginServiceRequest();
    void endServiceRequest();

    // Whether the firewall confirmed the block the last answered step put.
    bool isKillSwitchActive() const { return killSwitchActive; }
    // Whether a step has not been answered yet; the fault then may still change.
    bool isKillSwitchChanging() const { return firewallStepsUnanswered > 0; }
    Fault killSwitchFault() const { return blockFault; }
    // Whether the block lets the client's services and the tunnel through.
    bool isSelective() const { return commands.killSwitchIsSelective(); }
    // A run before this one ended with the block noted in force.
    bool foundBlockLeftByEarlierRun() const { return leftByEarlierRun; }

    // What the tunnel does, as the driver tells it.
    void setTunnelDown(bool down);
    // A tunnel with these peers is handed to the tools: a selective block lets it through.
    void letTunnelThrough(const QVector<Peer> &peers);
    void closeToTunnel();
    // A block that stops everything gives way to a tunnel starting or up.
    void giveWayToTunnel();
    // With the switch on, a selective block is put again letting the tunnel through; true when
    // the tunnel waits for the firewall's answer (stepsAnswered) before it is handed over.
    bool putBlockBeforeTunnel();
    // The switch is on and its block is not in force: no tunnel may start unprotected.
    bool isBlockMissing() const { return killSwitchEnabled && !killSwitchActive; }
    // No tunnel any more: the block follows the switch.
    void tunnelStopped();
    // Another network: other resolvers and service addresses for the block in force.
    void networkChanged();
    // The member quits: the block is lifted before this returns, waiting at most timeoutMs, and
    // answers still on their way are dropped.
    void shutDown(int timeoutMs);

signals:
    void killSwitchFaultChanged(TunnelState::BlockFault fault);
    // Every step asked for has been answered; the driver may ask for another at once.
    void stepsAnswered();
    // Every step asked for has been answered, and none was asked for since.
    void killSwitchSettled();

private:
    void activateKillSwitch();
    void deactivateKillSwitch();
    void putBlock();
    void blockPut(bool inForce);
    void blockLifted(bool lifted);
    void firewallAnswered();
    // The block's fate after each attempt to put it in force; said once per change.
    void noteBlockAttempt(bool inForce);
    void setKillSwitchFault(Fault fault);
    // A service address changed: the block in force takes the new one.
    void refreshActiveKillSwitch();
    // The resolvers' files changed (a new lease, a VPN of another program): the block in force
    // takes the resolvers they name now, where those differ from the ones it lets through.
    void resolversMayHaveChanged();
    void watchResolvers();
    Platform::KillSwitchRules killSwitchRules();
    // A block that stops everything waits while a sign-in request needs the service.
    bool mayPutBlockNow() const { return isSelective() || serviceRequestsInFlight == 0; }
    bool isBlockInForceOrComing() const
    {
        return blockWanted && (killSwitchActive || firewallStepsUnanswered > 0);
    }

    TunnelTools *tools;
    const Platform::CommandSet commands;
    ServiceAddresses *serviceAddresses;
    bool killSwitchEnabled = false;
    bool localNetworkAllowed = false;
    // Confirmed by the firewall's last answer.
    bool killSwitchActive = false;
    // What the last step asked for, answered or not.
    bool blockWanted = false;
    int firewallStepsUnanswered = 0;
    Fault blockFault = Fault::None;
    // The resolvers the block in force was put with.
    QStringList blockResolvers;
    bool tunnelDown = true;
    // The peers of the tunnel handed to the tools, while one is.
    std::optional<QVector<Peer>> tunnelPeers;
    int serviceRequestsInFlight = 0;
    // A configuration was asked for and has not come yet: a sign-in request that ends meanwhile
    // leaves the lifted block lifted.
    bool configurationRequestPending = false;
    bool leftByEarlierRun = false;
};
