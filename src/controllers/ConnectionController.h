#pragma once

#include "types/ConnectionState.h"
#include "types/ServerData.h"
#include "types/TunnelState.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

class NetworkMonitor;
class QTimer;
class SleepMonitor;
class VpnManager;

// Decides where and when the member is connected: the location in use, one configuration request
// for each intent, the fallback to other servers when one cannot be had, the reconnect after a
// location change or a lost tunnel, the auto-connect, the reactions to the network, to sleep and
// to a server that stopped answering, and when latencies are measured. It owns the connection's
// state with its reason, and the kill switch's on/off: the only copies of either. It publishes
// them as one TunnelState that every face renders, and never says more than the tunnel does:
// connected means a peer answered.
class ConnectionController final : public QObject {
    Q_OBJECT

public:
    using State = TunnelState::Kind;
    using Reason = TunnelState::Cause;

    // The listed record of a server as it is now (latency, favourite mark), or none for an id the
    // list lacks.
    using ServerLookup = std::function<std::optional<ServerData>(int id)>;
    using ShownServers = std::function<QVector<ServerData>()>;

    // The tunnel and the monitors stay their owner's.
    ConnectionController(VpnManager *tunnel, NetworkMonitor *network, SleepMonitor *sleep,
                         QObject *parent = nullptr);
    ~ConnectionController() override;

    // The tunnel as the faces show it, as last published.
    const TunnelState &published() const { return shown; }
    State state() const { return connectionState; }
    Reason reason() const { return stateReason; }
    ServerData currentServer() const { return current; }
    // When the tunnel in use got its first handshake; invalid while not connected.
    QDateTime connectedSince() const { return since; }
    bool isKillSwitchEnabled() const { return killSwitchEnabled; }
    bool isLocalNetworkAllowed() const { return localNetworkAllowed; }
    ConnectionState::LinkCondition linkCondition() const;
    // Whether a step of the firewall is still unanswered: the block and its fault may change.
    bool isBlockChanging() const;

    void setServerLookup(const ServerLookup &lookup) { serverLookup = lookup; }
    // The rows the server list shows: one per location, narrowed by the search text.
    void setShownServers(const ShownServers &shown) { shownServers = shown; }
    // Every five minutes by default; settable so a test need not wait.
    void setLatencyRefreshInterval(int milliseconds);

    // A new server list: its latencies are measured, and the location used last time (or the
    // list's first) becomes current.
    void setServers(const QVector<ServerData> &servers);
    // The favourites arrived: with auto-connect on, the member is connected.
    void favoritesArrived();
    // The member picked a location on the home page's cards or by its id.
    void setCurrentServer(int id);
    // The member picked a location on the servers page, connecting at once if asked to.
    void chooseServer(int id, bool autoConnect);
    // The connect button and the tray's entry: connects, or disconnects a connected tunnel.
    void toggleConnection();
    // The member's choice, kept in the settings; the block follows it.
    void setKillSwitchEnabled(bool enabled);
    // The member's choice, kept in the settings: whether the local network passes the block.
    void setLocalNetworkAllowed(bool allowed);
    // The service's answer to a configuration request.
    void configurationReceived(const QByteArray &configData);
    void configurationFailed();
    // The listed record of the current server changed (a new latency, a favourite mark).
    void refreshCurrentServer();
    // The rows the list shows are measured again, while signed in (the five-minute refresh).
    void refreshLatencies();
    // The member signed out: the tunnel goes, and nothing is measured or connected by itself
    // until the next server list; the next sign-in starts the fallback afresh.
    void logOut();
    void stopLatencyRefresh();
    // The member quits on purpose: the tunnel goes, the service hears of it (waiting at most
    // noticeTimeoutMs for its answer) and the block is lifted.
    void shutDown(int noticeTimeoutMs);

signals:
    // Each change of the published value, once: the kind, its cause, the block, the location,
    // the link's condition.
    void stateChanged(const TunnelState &now, const TunnelState &before);
    // One sweep: server id and the host to probe, each.
    void requestPings(const QVector<QPair<int, QString>> &requests);
    void requestVpnConnect(const QString &serverIp);
    void requestVpnDisconnect();
    // The service answered the disconnect notice.
    void disconnectNoticeAnswered();
    // The connection left a server that stopped answering for another.
    void serverAbandoned(const QString &from, const QString &to);
    // The firewall answered every step asked of it, and the value is published: a block put
    // again may leave the value as it was.
    void blockSettled();

private:
    void enter(State state, Reason reason = Reason::None);
    // The value as it stands now, told to the faces where it changed.
    void publish();
    TunnelState::ToolProblem toolProblem() const;
    // No tunnel and nothing under way: Blocked while the switch's block is in force.
    void settle();
    void tunnelStateChanged(int state);
    void handshakeConfirmed();
    // The tunnel came up but cannot carry traffic, or went away: it is removed, and the
    // connection made again (reason) or given up for the next candidate.
    void retryAfterStop(Reason reason);
    // Once the tunnel is gone the connection is made again: to the location in use, or tried
    // again after a failure. A try after a failure also connects, and stays.
    void followStopWith(TunnelState::AfterStop next, Reason because = Reason::None);
    void tunnelLost();
    void continueAfterFailure(Reason reason);
    // The member stops a connection being made again: whatever is up goes, nothing more is tried.
    void stopReconnecting();
    bool blockGuardsTheConnect() const;
    // The location in use becomes server, and the faces are told.
    void chooseCurrent(const ServerData &server);
    // Shows Connecting, readies the block for the request and asks for a configuration.
    void requestConnection(const ServerData &server);
    void requestConfiguration(const ServerData &server);
    void askForConfiguration(const ServerData &server);
    // The firewall answered every step asked of it.
    void killSwitchSettled();
    void disconnectForNewServer();
    void runDisconnectSequence();
    void showError(Reason reason);
    // In a turn of its own, after the events waiting (a zero-time single shot would be one of
    // them): the write waits for the disk, and the turn that chose the location has the page to
    // update already. Of several choices in one turn the last is written.
    void rememberLocation(int id);
    void writeLocation();
    // Every listed server with a latency, but the current one, fastest first.
    QVector<ServerData> fallbackCandidates() const;
    std::optional<ServerData> listed(int id) const;
    void probe(const QVector<ServerData> &servers);
    // After waking or on a new network every latency is stale: each listed server is measured.
    void measureEveryServer();
    void leaveDeadServer();
    void networkChanged();
    void onlineChanged(bool isOnline);
    void resumeAfterSleep();
    bool isIdle() const
    {
        return connectionState == State::Disconnected || connectionState == State::Error ||
               connectionState == State::Blocked;
    }
    bool isChanging() const
    {
        return connectionState == State::Connecting || connectionState == State::Disconnecting ||
               connectionState == State::Reconnecting;
    }
    bool isTunnelUp() const;

    VpnManager *vpnManager;
    NetworkMonitor *networkMonitor;
    ServerLookup serverLookup;
    ShownServers shownServers;
    TunnelState shown;
    State connectionState = State::Disconnected;
    Reason stateReason = Reason::None;
    // Why an attempt that fails for good ends in Error.
    Reason failureReason = Reason::ConfigurationUnavailable;
    // What follows the stop under way, and for a new try, what failed.
    TunnelState::AfterStop afterStop = TunnelState::AfterStop::Settle;
    Reason tryAgainBecause = Reason::None;
    // The tunnel is gone and the firewall has yet to answer: the idle state waits for it.
    bool settleOnceFirewallAnswers = false;
    ServerData current;
    QDateTime since;
    // The listed servers' ids in the list's order; their records, latencies and all, are the
    // lookup's.
    QVector<int> listedIds;
    QTimer *pingRefreshTimer;
    QTimer *locationWriteTimer;
    int locationToRemember = 0;
    // As the network monitor last told it.
    bool online = true;
    // Between a server list and the log-out.
    bool signedIn = false;
    bool killSwitchEnabled = false;
    bool localNetworkAllowed = false;
    // The member disconnected: the service hears of it once the tunnel is gone.
    bool disconnectRequested = false;
    // Auto-fallback attempts since the last success; at most three.
    int fallbackAttempts = 0;
    // A member who was connected (or connecting) when the network went is connected again
    // once it returns.
    bool reconnectWhenOnline = false;
    // The service issued a configuration for a tunnel that has not come up yet.
    bool configurationIssued = false;
    // A configuration was asked for and its answer is still awaited; one that comes after the
    // member gave up (a disconnect, the sign-out) is not used.
    bool configurationWanted = false;
    // The server the configuration awaited was asked of.
    int askedServerId = 0;
    // Asked for while the firewall had not answered the block's new attempt.
    std::optional<ServerData> serverAwaitingBlock;
};
