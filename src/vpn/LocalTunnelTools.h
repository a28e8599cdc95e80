#pragma once

#include "vpn/TunnelTools.h"

#include <optional>

class QProcess;
class ToolRunner;

// Runs the command set's tools itself: for a client with the rights, and inside the helper.
class LocalTunnelTools final : public TunnelTools {
    Q_OBJECT

public:
    LocalTunnelTools(const Platform::CommandSet &commands, const QString &configPath,
                     QObject *parent = nullptr);

    // How long the removal before an install, a traffic poll and a firewall call may block.
    void setToolTimeout(int milliseconds) { toolTimeoutMs = milliseconds; }
    // How long an install or a removal may run before it is ended and answered as failed.
    static constexpr int defaultRunDeadlineMs = 60000;
    void setRunDeadline(int milliseconds) { runDeadlineMs = milliseconds; }

    bool install(const QByteArray &configText) override;
    void remove() override;
    bool removeNow(int timeoutMs) override;
    void readTransfer(int timeoutMs) override;
    void readHandshakes(int timeoutMs) override;
    void putKillSwitch(const Platform::KillSwitchRules &rules) override;
    void liftKillSwitch() override;
    bool liftKillSwitchNow(int timeoutMs) override;

    // Runs one tool and waits for it, at most timeoutMs for its start and again for its end; true
    // when it ended with exit code 0, else said in the log with its code and arguments.
    static bool runTool(const Platform::Invocation &invocation, int timeoutMs);

    // The counters and the latest handshake read together without waiting, for the helper's
    // Status; statusRead gives both once both are in. A call while a reading runs joins it.
    void readStatus(int timeoutMs);
    // The firewall step run to its end, for the helper, which answers each call in turn.
    bool putKillSwitchNow(const Platform::KillSwitchRules &rules);
    // The configuration, private to its owner, where the install tool reads it.
    bool writeConfigFile(const QByteArray &configData);
    // The block's rules deleted, waiting at most timeoutMs; whether the block's own went.
    bool removeKillSwitchRules(int timeoutMs);

    // What the machine shows now, for a helper started again: the tunnel's interface, and the
    // block's table (asked of the firewall tool, waiting at most timeoutMs).
    bool tunnelPresent() const;
    bool killSwitchPresentNow(int timeoutMs) const;
    // Takes what the tunnel left in place carries from its file, as its install would have.
    void recallInstalledTunnel();

signals:
    void statusRead(WireGuardReadings::TransferTotals totals, qint64 latestHandshake);

private:
    void readingFinished(int reading, const QString &printed);
    void finishInstall(int exitCode);
    void finishRemoval(QProcess *removal);
    bool confirmRemoval(bool toolSucceeded);
    bool runFirewall(const QVector<Platform::Invocation> &invocations, int timeoutMs) const;
    // The block in force again with what the tunnel carries now, after it came up or went.
    void narrowBlockToTunnel(const QVector<QPair<QHostAddress, int>> &ranges);

    Platform::CommandSet commands;
    QString configPath;
    int toolTimeoutMs = 5000;
    int runDeadlineMs = defaultRunDeadlineMs;
    // The readings of transfer and handshakes, without waiting for the tool.
    ToolRunner *readings;
    // The halves of a status reading under way, as they come in.
    bool statusUnderWay = false;
    std::optional<WireGuardReadings::TransferTotals> statusTotals;
    std::optional<qint64> statusHandshake;
    // Kept after it finishes, so that its standard error can be read.
    QProcess *tunnelProcess = nullptr;
    // What the tunnel being installed, and the one up, carry.
    QVector<QPair<QHostAddress, int>> installingRanges;
    QVector<QPair<QHostAddress, int>> carriedRanges;
    // The block in force as it was asked for, before it was narrowed to the tunnel.
    std::optional<Platform::KillSwitchRules> blockInForce;
};
