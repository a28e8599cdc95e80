#include "vpn/VpnManager.h"

#include "types/LogCategories.h"
#include "vpn/ServiceAddresses.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>
#include <QUdpSocket>

namespace {

// A counter that went down means the tunnel was recreated: its whole new count is new traffic.
quint64 increase(quint64 total, quint64 last)
{
    return total >= last ? total - last : total;
}

} // namespace

WireGuardReadings::TransferTotals VpnManager::trafficTotals() const
{
    if (state != ConnectionState::Connected)
        return {};
    if (const auto counters = Platform::readInterfaceCounters(tunnelName))
        return {counters->receivedBytes, counters->sentBytes, true};
    return {lastReceivedBytes, lastSentBytes, true};
}

void VpnManager::checkConnectionStatus()
{
    if (tunnelName.isEmpty())
        return;
    if (!figuresShown && pollInterfaceCounters())
        return;
    if (!askReading(transferAskedFor))
        return;
    // The tool reads the counters as it starts: its answer may come late, the reading is of now.
    transferAskedAtMs = tunnelClock.elapsed();
    tools->readTransfer(timings.toolTimeoutMs);
}

void VpnManager::loseTunnel(const char *cause)
{
    if (state != ConnectionState::Connected)
        return;
    qCWarning(lcVpn).noquote() << "The tunnel is gone:" << cause;
    statusTimer->stop();
    emit tunnelLost();
    stopTunnel(true);
}

bool VpnManager::askReading(std::optional<int> &askedFor)
{
    if (askedFor)
        return false;
    askedFor = tunnelsStarted;
    return true;
}

bool VpnManager::takeReading(std::optional<int> &askedFor)
{
    const bool forThisTunnel = askedFor == tunnelsStarted;
    askedFor.reset();
    return forThisTunnel && state == ConnectionState::Connected;
}

void VpnManager::transferAnswered(const WireGuardReadings::TransferTotals &totals)
{
    if (!takeReading(transferAskedFor))
        return;
    if (!totals.valid) {
        if (++failedStatusChecks > 2)
            loseTunnel("its tool no longer finds it");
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
bool VpnManager::pollInterfaceCounters()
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
void VpnManager::noteTraffic(bool received, bool sent)
{
    lastPollReceived = received;
    lastPollSent = sent;
    if (received)
        setTunnelStale(false);
    else if (sent)
        updateHealth();
}

void VpnManager::checkHealthNow()
{
    if (state == ConnectionState::Connected)
        updateHealth();
}

void VpnManager::networkChanged()
{
    serviceAddresses->refresh();
    // Another network may mean other resolvers: the block in force takes them at once.
    refreshActiveKillSwitch();
    checkHealthNow();
}

// The handshakes tell: a session whose newest handshake (or, before the first, the tunnel's
// start) is older than WireGuard keeps one is stale while the client sends into it with nothing
// received, and fresh again with a new handshake.
void VpnManager::updateHealth()
{
    if (askReading(handshakesAskedFor))
        tools->readHandshakes(timings.toolTimeoutMs);
}

void VpnManager::awaitHandshake()
{
    if (state != ConnectionState::Connected || handshakeSeen || awaitingHandshake)
        return;
    awaitingHandshake = true;
    handshakeWait.start();
    if (tools->announcesHandshakes())
        handshakeDeadline->start(timings.handshakeTimeoutMs);
    nudgeTunnel();
    askForHandshake();
}

void VpnManager::askForHandshake()
{
    if (askReading(handshakesAskedFor))
        tools->readHandshakes(timings.toolTimeoutMs);
    else
        handshakeTimer->start(timings.handshakePollMs);
}

void VpnManager::nudgeTunnel()
{
    if (tunnelRanges.isEmpty())
        return;
    const auto [network, prefix] = tunnelRanges.first();
    const bool ipv4 = network.protocol() == QAbstractSocket::IPv4Protocol;
    const int hostPrefix = ipv4 ? 32 : 128;
    QHostAddress target = network;
    // A range of many addresses: its first host (a default route: a documentation address,
    // which the server drops; either way the datagram only has to enter the tunnel).
    if (prefix == 0)
        target = QHostAddress(ipv4 ? QStringLiteral("192.0.2.1") : QStringLiteral("2001:db8::1"));
    else if (prefix < hostPrefix - 1 && ipv4)
        target = QHostAddress(network.toIPv4Address() + 1);
    QUdpSocket socket;
    // The discard port: nothing is meant to answer.
    socket.writeDatagram(QByteArray(1, '\0'), target, 9);
}

void VpnManager::handshakeAwaited(qint64 latest)
{
    const bool announced = tools->announcesHandshakes();
    if (latest > 0) {
        awaitingHandshake = false;
        handshakeSeen = true;
        handshakeDeadline->stop();
        qCInfo(lcVpn) << "The tunnel's peer answered: first handshake done";
        emit handshakeConfirmed();
        return;
    }
    const bool timedOut = announced ? !handshakeDeadline->isActive()
                                    : handshakeWait.elapsed() >= timings.handshakeTimeoutMs;
    if (timedOut) {
        awaitingHandshake = false;
        qCWarning(lcVpn) << "No handshake within" << timings.handshakeTimeoutMs
                         << "ms of the tunnel coming up";
        emit handshakeMissing();
        return;
    }
    // Where the helper tells of each new handshake, the next reading waits for its word, or for
    // the deadline; the tools themselves are asked again after a while.
    if (!announced)
        handshakeTimer->start(timings.handshakePollMs);
}

void VpnManager::tunnelChangedUnderHelper()
{
    if (awaitingHandshake)
        askForHandshake();
}

void VpnManager::handshakesAnswered(qint64 latest)
{
    if (!takeReading(handshakesAskedFor))
        return;
    if (awaitingHandshake) {
        handshakeAwaited(latest);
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

void VpnManager::setTunnelStale(bool stale)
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
