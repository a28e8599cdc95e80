#include "vpn/TrafficMeter.h"

#include "types/LogCategories.h"
#include "vpn/TunnelTools.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

namespace {

// A counter that went down means the tunnel was recreated: its whole new count is new traffic.
quint64 increase(quint64 total, quint64 last)
{
    return total >= last ? total - last : total;
}

} // namespace

TrafficMeter::TrafficMeter(TunnelTools *tools, const QString &tunnelName, QObject *parent)
    : QObject(parent)
    , tools(tools)
    , tunnelName(tunnelName)
    , statusTimer(new QTimer(this))
    , connectionTimer(new QTimer(this))
    , giveUpTimer(new QTimer(this))
{
    connect(statusTimer, &QTimer::timeout, this, &TrafficMeter::checkConnectionStatus);
    connect(connectionTimer, &QTimer::timeout, this, &TrafficMeter::updateConnectionTimer);
    giveUpTimer->setSingleShot(true);
    giveUpTimer->setInterval(timings.staleGiveUpMs);
    connect(giveUpTimer, &QTimer::timeout, this, &TrafficMeter::tunnelDead);
    connect(tools, &TunnelTools::transferRead, this, &TrafficMeter::transferAnswered);
    connect(tools, &TunnelTools::handshakesRead, this, &TrafficMeter::handshakesAnswered);
}

void TrafficMeter::setTimings(const TunnelTimings &newTimings)
{
    timings = newTimings;
    giveUpTimer->setInterval(timings.staleGiveUpMs);
}

void TrafficMeter::start()
{
    ++tunnelsStarted;
    running = true;
    failedStatusChecks = 0;
    lastReceivedBytes = lastSentBytes = 0;
    lastPollReceived = lastPollSent = false;
    lastInterfaceCounters.reset();
    interfaceSentSinceReceived = false;
    transferBaseOutdated = false;
    tunnelUpSinceEpoch = QDateTime::currentSecsSinceEpoch();
    tunnelClock.start();
    lastReadingAtMs = 0;
    connectedTimer.start();
    if (figuresShown)
        connectionTimer->start(timings.clockTickMs);
    statusTimer->start(timings.statusPollMs);
}

void TrafficMeter::stop()
{
    running = false;
    awaitingFirstHandshake = false;
    statusTimer->stop();
    connectionTimer->stop();
    setTunnelStale(false);
}

void TrafficMeter::setFiguresShown(bool shown)
{
    figuresShown = shown;
    if (!shown) {
        connectionTimer->stop();
        return;
    }
    if (!running || connectionTimer->isActive())
        return;
    connectionTimer->start(timings.clockTickMs);
    updateConnectionTimer();
    // The rates shown next are of one whole poll interval from a fresh base.
    if (transferBaseOutdated) {
        statusTimer->start(timings.statusPollMs);
        QTimer::singleShot(0, this, &TrafficMeter::checkConnectionStatus);
    }
}

void TrafficMeter::updateConnectionTimer()
{
    if (running)
        emit connectionTimeUpdated(int(connectedTimer.elapsed() / 1000));
}

WireGuardReadings::TransferTotals TrafficMeter::trafficTotals() const
{
    if (!running)
        return {};
    if (const auto counters = Platform::readInterfaceCounters(tunnelName))
        return {counters->receivedBytes, counters->sentBytes, true};
    return {lastReceivedBytes, lastSentBytes, true};
}

void TrafficMeter::checkConnectionStatus()
{
    if (!running)
        return;
    if (!figuresShown && pollInterfaceCounters())
        return;
    if (!askReading(transferAskedFor))
        return;
    // The tool reads the counters as it starts: its answer may come late, the reading is of now.
    transferAskedAtMs = tunnelClock.elapsed();
    tools->readTransfer(timings.toolTimeoutMs);
}

bool TrafficMeter::askReading(std::optional<int> &askedFor)
{
    if (askedFor)
        return false;
    askedFor = tunnelsStarted;
    return true;
}

bool TrafficMeter::takeReading(std::optional<int> &askedFor)
{
    const bool forThisTunnel = askedFor == tunnelsStarted;
    askedFor.reset();
    return forThisTunnel && running;
}

void TrafficMeter::transferAnswered(const WireGuardReadings::TransferTotals &totals)
{
    if (!takeReading(transferAskedFor))
        return;
    if (!totals.valid) {
        if (++failedStatusChecks > 2)
            emit tunnelNotFound();
        return;
    }
    failedStatusChecks = 0;
    const quint64 received = increase(totals.received, lastReceivedBytes);
    const quint64 sent = increase(totals.sent, lastSentBytes);
    lastReceivedBytes = totals.received;
    lastSentBytes = totals.sent;
    // The bytes are those since the last reading, or since the tunnel came up with its counters
    // at zero; the time is what really passed, as a poll is seldom exactly on time.
    lastTransferIntervalMs = transferAskedAtMs - lastReadingAtMs;
    lastReadingAtMs = transferAskedAtMs;
    if (transferBaseOutdated) {
        transferBaseOutdated = false;
        return;
    }
    emit updateDownloadSpeed(received);
    emit updateUploadSpeed(sent);
    noteTraffic(received > 0, sent > 0);
}

// An interface that exists is a tunnel that exists; one the system does not know (gone, or no
// such counters here) is left to the tool, which decides as it always does.
bool TrafficMeter::pollInterfaceCounters()
{
    const auto counters = Platform::readInterfaceCounters(tunnelName);
    if (!counters)
        return false;
    failedStatusChecks = 0;
    transferBaseOutdated = true;
    const Platform::InterfaceCounters last = lastInterfaceCounters.value_or(*counters);
    lastInterfaceCounters = counters;
    const bool received = counters->receivedBytes != last.receivedBytes;
    // A kernel tunnel whose session expired counts nothing sent while it only asks for a new
    // handshake: what was sent since the last answer counts until one comes.
    interfaceSentSinceReceived =
        !received && (interfaceSentSinceReceived || counters->sentBytes != last.sentBytes);
    noteTraffic(received, interfaceSentSinceReceived);
    return true;
}

// Anything received proves the session alive. An idle tunnel neither handshakes nor goes stale:
// the tool is asked only while the client sends into silence.
void TrafficMeter::noteTraffic(bool received, bool sent)
{
    lastPollReceived = received;
    lastPollSent = sent;
    if (received)
        setTunnelStale(false);
    else if (sent)
        updateHealth();
}

void TrafficMeter::checkHealthNow()
{
    if (running)
        updateHealth();
}

// The handshakes tell: a session whose newest handshake (or, before the first, the tunnel's
// start) is older than WireGuard keeps one is stale while the client sends into it with nothing
// received, and fresh again with a new handshake.
void TrafficMeter::updateHealth()
{
    readHandshakes();
}

bool TrafficMeter::readHandshakes()
{
    if (!askReading(handshakesAskedFor))
        return false;
    tools->readHandshakes(timings.toolTimeoutMs);
    return true;
}

void TrafficMeter::setAwaitingFirstHandshake(bool awaiting)
{
    awaitingFirstHandshake = awaiting;
}

void TrafficMeter::handshakesAnswered(qint64 latest)
{
    if (!takeReading(handshakesAskedFor))
        return;
    if (awaitingFirstHandshake) {
        emit firstHandshakeRead(latest);
        return;
    }
    if (latest < 0)
        return;
    const qint64 since = latest > 0 ? latest : tunnelUpSinceEpoch;
    if (QDateTime::currentSecsSinceEpoch() - since <= timings.staleHandshakeSeconds)
        setTunnelStale(false);
    else if (lastPollSent && !lastPollReceived)
        setTunnelStale(true);
}

void TrafficMeter::setTunnelStale(bool stale)
{
    if (stale == tunnelStale)
        return;
    tunnelStale = stale;
    if (stale)
        giveUpTimer->start();
    else
        giveUpTimer->stop();
    qCDebug(lcVpn) << (stale ? "Tunnel is stale: no handshake while sending"
                             : "Tunnel handshakes again");
    emit tunnelHealthChanged(stale);
}
