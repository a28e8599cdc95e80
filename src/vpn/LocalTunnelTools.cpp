#include "vpn/LocalTunnelTools.h"

#include "platform/PrivateFile.h"
#include "platform/ToolProcess.h"
#include "platform/ToolRunner.h"
#include "types/LogCategories.h"
#include "vpn/WireGuardConfig.h"

#include <QDebug>
#include <QFile>
#include <QProcess>

#include <utility>

namespace {

// Runs a tool to its end, waiting at most timeoutMs; its standard output.
QByteArray runAndWait(const Platform::Invocation &invocation, int timeoutMs)
{
    QProcess process;
    process.start(invocation.program, invocation.arguments);
    process.waitForFinished(timeoutMs);
    return process.readAllStandardOutput();
}

enum Reading { transferReading, handshakesReading, statusTransferReading, statusHandshakesReading };

bool exitedWell(const QProcess &process)
{
    return process.state() == QProcess::NotRunning && process.error() != QProcess::FailedToStart &&
           process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

LocalTunnelTools::LocalTunnelTools(const Platform::CommandSet &commands, const QString &configPath,
                                   QObject *parent)
    : TunnelTools(parent)
    , commands(commands)
    , configPath(configPath)
    , readings(new ToolRunner(this))
{
    connect(readings, &ToolRunner::finished, this, [this](int reading, const QByteArray &output) {
        readingFinished(reading, QString::fromUtf8(output));
    });
}

void LocalTunnelTools::readingFinished(int reading, const QString &printed)
{
    switch (reading) {
    case transferReading:
        emit transferRead(WireGuardReadings::readTotals(printed));
        return;
    case handshakesReading:
        emit handshakesRead(WireGuardReadings::latestHandshake(printed));
        return;
    case statusTransferReading:
        statusTotals = WireGuardReadings::readTotals(printed);
        break;
    case statusHandshakesReading:
        statusHandshake = WireGuardReadings::latestHandshake(printed);
        break;
    }
    if (!statusTotals || !statusHandshake)
        return;
    statusUnderWay = false;
    emit statusRead(*std::exchange(statusTotals, std::nullopt),
                    *std::exchange(statusHandshake, std::nullopt));
}

bool LocalTunnelTools::writeConfigFile(const QByteArray &configData)
{
    switch (Platform::writePrivateFile(configPath, configData)) {
    case Platform::PrivateFileResult::Written:
        return true;
    case Platform::PrivateFileResult::CannotOpen:
        qCDebug(lcVpn) << "Cannot open config file for writing:" << configPath;
        return false;
    case Platform::PrivateFileResult::WriteFailed:
        break;
    }
    return false;
}

bool LocalTunnelTools::install(const QByteArray &configText)
{
    installingRanges = WireGuardConfig::read(configText).allowedRanges();
    if (!writeConfigFile(configText))
        return false;

    if (tunnelProcess)
        tunnelProcess->deleteLater();
    tunnelProcess = new ToolProcess(runDeadlineMs, this);
    // A tool ended by a signal (its deadline, a crash) has no exit code to believe.
    connect(tunnelProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit)
                    qCWarning(lcVpn) << "The tunnel tool did not end by itself: its deadline "
                                        "passed, or it crashed";
                finishInstall(status == QProcess::NormalExit ? exitCode : -1);
            });
    // A tool that cannot be started at all never finishes; count it as a failed install.
    connect(tunnelProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finishInstall(-1);
    });

    // A tunnel of the same name left from an earlier run goes first; its result does not matter.
    if (commands.tunnelMayExist())
        runAndWait(commands.removeTunnel(configPath), toolTimeoutMs);

    const Platform::Invocation install = commands.installTunnel(configPath);
    tunnelProcess->start(install.program, install.arguments);
    return true;
}

void LocalTunnelTools::finishInstall(int exitCode)
{
    const QString errorText = QString::fromUtf8(tunnelProcess->readAllStandardError());
    narrowBlockToTunnel(exitCode == 0 ? installingRanges : QVector<QPair<QHostAddress, int>>());
    emit installFinished(exitCode, errorText);
}

void LocalTunnelTools::remove()
{
    auto *removal = new ToolProcess(runDeadlineMs, this);
    connect(removal, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, removal] { finishRemoval(removal); });
    // A removal that cannot be started still completes.
    connect(removal, &QProcess::errorOccurred, this, [this, removal](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finishRemoval(removal);
    });
    const Platform::Invocation invocation = commands.removeTunnel(configPath);
    removal->start(invocation.program, invocation.arguments);
}

void LocalTunnelTools::finishRemoval(QProcess *removal)
{
    removal->deleteLater();
    emit removalFinished(confirmRemoval(exitedWell(*removal)));
}

// A tool that failed is followed by the removal by force; the tunnel counts as gone only where
// the system no longer shows it. The file holds the private key: it goes in any case.
bool LocalTunnelTools::confirmRemoval(bool toolSucceeded)
{
    QFile::remove(configPath);
    if (!toolSucceeded) {
        qCWarning(lcVpn) << "The tunnel tool could not remove the tunnel; removing it by force";
        for (const Platform::Invocation &invocation : commands.forceTunnelRemoval())
            runAndWait(invocation, toolTimeoutMs);
    }
    const bool removed =
        commands.forceTunnelRemoval().isEmpty() ? toolSucceeded : !commands.tunnelMayExist();
    if (!removed)
        qCWarning(lcVpn) << "The tunnel could not be removed";
    else
        narrowBlockToTunnel({});
    return removed;
}

bool LocalTunnelTools::removeNow(int timeoutMs)
{
    // A stop under way must not report back once this removal has run.
    for (QProcess *process : findChildren<QProcess *>())
        disconnect(process, nullptr, this, nullptr);
    if (tunnelProcess && tunnelProcess->state() != QProcess::NotRunning)
        tunnelProcess->waitForFinished(timeoutMs);
    const Platform::Invocation removal = commands.removeTunnel(configPath);
    QProcess process;
    process.start(removal.program, removal.arguments);
    process.waitForFinished(timeoutMs);
    return confirmRemoval(exitedWell(process));
}

void LocalTunnelTools::readTransfer(int timeoutMs)
{
    readings->run(transferReading, commands.tunnelTransfer(), timeoutMs);
}

void LocalTunnelTools::readHandshakes(int timeoutMs)
{
    readings->run(handshakesReading, commands.tunnelHandshakes(), timeoutMs);
}

void LocalTunnelTools::readStatus(int timeoutMs)
{
    if (std::exchange(statusUnderWay, true))
        return;
    readings->run(statusTransferReading, commands.tunnelTransfer(), timeoutMs);
    readings->run(statusHandshakesReading, commands.tunnelHandshakes(), timeoutMs);
}

// The firewall steps run to their end before the call returns: a block that stops everything
// must be gone before the request that follows its lifting leaves, and an elevated client waits
// for no one's answer but the firewall's.
void LocalTunnelTools::putKillSwitch(const Platform::KillSwitchRules &rules)
{
    emit killSwitchPut(putKillSwitchNow(rules));
}

void LocalTunnelTools::liftKillSwitch()
{
    emit killSwitchLifted(liftKillSwitchNow(toolTimeoutMs));
}

bool LocalTunnelTools::putKillSwitchNow(const Platform::KillSwitchRules &rules)
{
    Platform::KillSwitchRules narrowed = rules;
    narrowed.tunnelRanges = carriedRanges;
    if (!runFirewall(commands.putKillSwitch(narrowed), toolTimeoutMs))
        return false;
    blockInForce = rules;
    return true;
}

bool LocalTunnelTools::liftKillSwitchNow(int timeoutMs)
{
    if (!removeKillSwitchRules(timeoutMs))
        return false;
    blockInForce.reset();
    return true;
}

bool LocalTunnelTools::removeKillSwitchRules(int timeoutMs)
{
    return runFirewall(commands.liftKillSwitch(), timeoutMs);
}

// A block put while the tunnel was coming still lets its services past it; once the tunnel is
// up they go through it alone, and once it is gone past it again. A block that cannot be
// narrowed stays as it was, still in force.
void LocalTunnelTools::narrowBlockToTunnel(const QVector<QPair<QHostAddress, int>> &ranges)
{
    const QVector<QPair<QHostAddress, int>> before = std::exchange(carriedRanges, ranges);
    if (!blockInForce || blockInForce->tunnelInterface.isEmpty())
        return;
    Platform::KillSwitchRules previous = *blockInForce;
    previous.tunnelRanges = before;
    Platform::KillSwitchRules next = *blockInForce;
    next.tunnelRanges = ranges;
    if (commands.putKillSwitch(previous) == commands.putKillSwitch(next))
        return;
    if (!putKillSwitchNow(*blockInForce))
        qCWarning(lcVpn) << "The block could not be fitted to the tunnel; the one before stays";
}

bool LocalTunnelTools::tunnelPresent() const
{
    return commands.tunnelMayExist();
}

bool LocalTunnelTools::killSwitchPresentNow(int timeoutMs) const
{
    const Platform::Invocation presence = commands.killSwitchPresence();
    QProcess process;
    process.start(presence.program, presence.arguments);
    return process.waitForFinished(timeoutMs) && exitedWell(process);
}

void LocalTunnelTools::recallInstalledTunnel()
{
    if (!tunnelPresent())
        return;
    QFile file(configPath);
    if (file.open(QIODevice::ReadOnly))
        carriedRanges = WireGuardConfig::read(file.readAll()).allowedRanges();
}

// Runs each firewall call in order; the block's fate is the last call's. A failure is logged
// once with the tool's own message.
bool LocalTunnelTools::runFirewall(const QVector<Platform::Invocation> &invocations,
                                   int timeoutMs) const
{
    bool succeeded = false;
    for (const Platform::Invocation &invocation : invocations)
        succeeded = runTool(invocation, timeoutMs);
    return succeeded;
}

bool LocalTunnelTools::runTool(const Platform::Invocation &invocation, int timeoutMs)
{
    QProcess process;
    process.start(invocation.program, invocation.arguments);
    int exitCode = -2;
    if (process.waitForStarted(timeoutMs)) {
        process.waitForFinished(timeoutMs);
        exitCode =
            process.exitStatus() == QProcess::NormalExit && process.state() == QProcess::NotRunning
                ? process.exitCode()
                : -1;
    }
    if (exitCode == 0)
        return true;
    qCDebug(lcVpn).noquote() << invocation.program + QStringLiteral(" failed") << exitCode
                             << invocation.arguments.join(QLatin1Char(' '))
                             << QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return false;
}
