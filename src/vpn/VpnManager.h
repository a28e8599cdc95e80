#pragma once

#include "platform/CommandSet.h"
#include "types/ConnectionState.h"
#include "types/TunnelState.h"
#include "vpn/TunnelTimings.h"
#include "vpn/TunnelTools.h"
#include "vpn/WireGuardConfig.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPair>
#include <QVector>

#include <functional>
#include <optional>

class KillSwitch;
class QTimer;
class TrafficMeter;

// Drives the tunnel: turns a WireGuard configuration into a running tunnel through the tools (or
// the system helper), waits for its first handshake, and removes it again. It is the face of the
// tunnel's two other parts, which it owns: the kill switch (the firewall's block) and the traffic
// meter (the time, the rates and the tunnel's health).
class VpnManager : public QObject {
    Q_OBJECT

public:
    using Timings = TunnelTimings;

    // Makes the privileged half for a new controller: by default the tools themselves where the
    // program has the rights, else the system helper.
    using ToolsFactory =
        std::function<TunnelTools *(const Platform::CommandSet &, const QString &configPath)>;
    static void setToolsFactory(const ToolsFactory &factory);
    static TunnelTools *localTools(const Platform::CommandSet &commands, const QString &configPath);
    // Runs the Windows firewall's tool with these arguments and waits for it (at most the tools'
    // time-out); true when it ended with exit code 0, else "netsh failed" is logged.
    static bool runNetsh(const QStringList &arguments);

    // Why the block is not in force although the switch is on; None while it is, or while the
    // switch is off.
    using KillSwitchFault = TunnelState::BlockFault;

    // The native command set goes through the tools factory; any other set (a test's choice)
    // always runs its tools directly.
    explicit VpnManager(QObject *parent = nullptr,
                        const Platform::CommandSet &commands = Platform::CommandSet::inUse());

    int connectionState() const { return state; }
    void setKillSwitchEnabled(bool enabled);
    // Whether the local network passes the block; a block in force is put again with it.
    void setLocalNetworkAllowed(bool allowed);
    // The client's own services (account and VPN API URLs), which the kill switch lets through.
    void setServiceUrls(const QStringList &urls);
    void deactivateKillSwitchIfActive();
    // Before asking the VPN API for a configuration: a block that lets the client's services
    // through stays; one that blocks everything is lifted until the home screen hands over the
    // configuration, stops, or puts the block back itself (setKillSwitchEnabled).
    void prepareForConfigurationRequest();
    // Around each sign-in request (brand lookup, login, token renewal): a block that blocks
    // everything is lifted while the request runs and put back once its reply is in.
    void beginServiceRequest();
    void endServiceRequest();
    // The member quits: removes a tunnel that may be up, deletes its configuration file and
    // lifts the block, waiting for each tool at most toolTimeoutMs. True when a tunnel was up.
    bool shutDown();

    void setTimings(const Timings &newTimings);
    // Whether a page shows the connection time and rates (see TrafficMeter).
    void setFiguresShown(bool shown);
    QString configFilePath() const { return configPath; }
    // Whether the firewall confirmed the block the last answered step put; a step may be under way.
    bool isKillSwitchActive() const;
    // Whether a firewall step has not been answered yet; the fault then may still change.
    bool isKillSwitchChanging() const;
    KillSwitchFault killSwitchFault() const;
    // Whether the block lets the client's services through, and so stays during a connect.
    bool isKillSwitchSelective() const;
    // Whether a removal has not reported back yet; a connection asked for meanwhile waits for it.
    bool isRemovalUnderWay() const { return !pendingStops.isEmpty(); }
    // Whether a traffic or handshake reading has been asked of the tool and not answered yet.
    bool isReadingTunnel() const;
    // Whether the connected tunnel sends into a session the server no longer answers.
    bool isTunnelStale() const;
    // Reads the handshakes at once rather than at the next poll (after a resume, a new route).
    void checkHealthNow();
    // Looks for the first handshake of the tunnel that came up: a tunnel carries traffic only
    // once a peer answered. handshakeConfirmed or handshakeMissing tells how it went.
    void awaitHandshake();
    // Whether a peer of the tunnel now up has answered.
    bool hasHandshake() const { return handshakeSeen; }
    bool isAwaitingHandshake() const { return awaitingHandshake; }
    // The machine's route changed: the block in force takes the resolvers of now, the service
    // hosts are looked up again for it, and the tunnel's health is read at once.
    void networkChanged();
    // Why the last attempt could not even reach the tools (the helper missing or refusing).
    TunnelTools::Problem lastProblem() const { return tools->lastProblem(); }
    // The last stop could not remove the tunnel, by its tool or by force: it may still be up.
    bool removalFailed() const { return lastRemovalFailed; }
    // An earlier run ended without cleaning up: it left a tunnel's configuration or a block.
    bool foundWhatAnEarlierRunLeft() const;

    // The bytes the tunnel in use received and sent: its interface's counters where the system
    // has them, else the tool's last reading; zeros without a tunnel.
    WireGuardReadings::TransferTotals trafficTotals() const;
    // The time the bytes of the last updateDownloadSpeed and updateUploadSpeed were counted in.
    qint64 transferIntervalMs() const;

signals:
    // The bytes counted since the previous reading, over transferIntervalMs().
    void updateDownloadSpeed(quint64 bytesPerSec);
    void updateUploadSpeed(quint64 bytesPerSec);
    void connectionStateChanged(int state);
    void connectionTimeUpdated(int totalSeconds);
    void tunnelHealthChanged(bool stale);
    void killSwitchFaultChanged(VpnManager::KillSwitchFault fault);
    // Every firewall step asked for has been answered.
    void killSwitchSettled();
    // The tunnel stayed stale for staleGiveUpMs: its server no longer answers.
    void tunnelDead();
    void handshakeConfirmed();
    // No peer answered within handshakeTimeoutMs of the tunnel coming up.
    void handshakeMissing();
    // The tunnel went away under the client (its interface, its process): it is being removed,
    // and connectionStateChanged(Error) follows.
    void tunnelLost();

public slots:
    // Connecting reads and checks the configuration's bytes first; a refused one ends as Error.
    void changeConnectionState(int state, QByteArray configData = QByteArray());
    // Brings up a tunnel from a configuration already read and checked.
    void connectTunnel(const WireGuardConfig &config);
    void disconnectTunnel();

private slots:
    void processWgUpFinished(int exitCode, QString errorText);
    // The meter's poll and tick, at once.
    void checkConnectionStatus();
    void updateConnectionTimer();

private:
    void setState(int newState);
    void startTunnel(const WireGuardConfig &config);
    void resolvePeers(const WireGuardConfig &config, int attempt,
                      QVector<Platform::KillSwitchRules::Peer> resolved, int next);
    void installTunnel(const WireGuardConfig &config,
                       const QVector<Platform::KillSwitchRules::Peer> &peers);
    // No tunnel of this client is with the tools any more.
    void releaseTunnel();
    void stopTunnel(bool failed);
    void removalFinished(bool removed);
    void finishStop(bool failed);
    void askForHandshake();
    // Sends one datagram into the tunnel: WireGuard starts its handshake when it has something to
    // send, and a quiet machine may send nothing for a while.
    void nudgeTunnel();
    // The tunnel ended under the client while connected: said, and what is left removed.
    void loseTunnel(const char *cause);
    void handshakeAwaited(qint64 latestHandshake);
    void endHandshakeWait();
    // The helper said the tunnel changed: a handshake awaited is read now.
    void tunnelChangedUnderHelper();
    void stopHandshakeWait();
    // Hands the configuration waiting for the block to the tool once the block is decided, or
    // ends the attempt where the switch is on and the block is not in force.
    void installOnceBlockDecided();
    void handToTool(const QByteArray &configText);

    TunnelTools *tools;
    KillSwitch *killSwitch;
    TrafficMeter *meter;
    Timings timings;
    int state = ConnectionState::Disconnected;
    const QString tunnelName = QLatin1String(Platform::CommandSet::tunnelName);
    QString configPath;
    // A tunnel was handed to the tunnel tool and has not been removed since.
    bool tunnelInUse = false;
    // The validated configuration of an attempt waiting for its block.
    std::optional<QByteArray> configAwaitingBlock;
    // Whether each stop whose removal has not reported back yet was a failure, oldest first.
    QList<bool> pendingStops;
    // A configuration that came while a removal ran: installed once the last removal is done.
    std::optional<WireGuardConfig> startAfterRemoval;
    // Counts connection starts, so that a late endpoint lookup of an earlier one is dropped.
    int connectAttempts = 0;
    bool lastRemovalFailed = false;
    // The tunnel's configuration file of an earlier run was still there.
    bool leftByEarlierRun = false;
    // The peers' ranges of the tunnel now up, where a datagram goes through it.
    QVector<QPair<QHostAddress, int>> tunnelRanges;
    QTimer *handshakeTimer;
    // Where the helper announces handshakes: the last reading, at the end of the wait.
    QTimer *handshakeDeadline;
    QElapsedTimer handshakeWait;
    bool awaitingHandshake = false;
    bool handshakeSeen = false;
};
