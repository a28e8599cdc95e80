#include "vpn/VpnManager.h"

#include "types/LogCategories.h"
#include "vpn/TrafficMeter.h"

#include <QDebug>
#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

// The first handshake of the tunnel that came up, and the tunnel's loss.

void VpnManager::awaitHandshake()
{
    if (state != ConnectionState::Connected || handshakeSeen || awaitingHandshake)
        return;
    awaitingHandshake = true;
    meter->setAwaitingFirstHandshake(true);
    handshakeWait.start();
    if (tools->announcesHandshakes())
        handshakeDeadline->start(timings.handshakeTimeoutMs);
    nudgeTunnel();
    askForHandshake();
}

void VpnManager::askForHandshake()
{
    if (!meter->readHandshakes())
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
    if (!awaitingHandshake)
        return;
    const bool announced = tools->announcesHandshakes();
    if (latest > 0) {
        endHandshakeWait();
        handshakeSeen = true;
        qCInfo(lcVpn) << "The tunnel's peer answered: first handshake done";
        emit handshakeConfirmed();
        return;
    }
    const bool timedOut = announced ? !handshakeDeadline->isActive()
                                    : handshakeWait.elapsed() >= timings.handshakeTimeoutMs;
    if (timedOut) {
        endHandshakeWait();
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

void VpnManager::endHandshakeWait()
{
    awaitingHandshake = false;
    meter->setAwaitingFirstHandshake(false);
    handshakeTimer->stop();
    handshakeDeadline->stop();
}

void VpnManager::stopHandshakeWait()
{
    endHandshakeWait();
    handshakeSeen = false;
}

void VpnManager::tunnelChangedUnderHelper()
{
    if (awaitingHandshake)
        askForHandshake();
}

void VpnManager::loseTunnel(const char *cause)
{
    if (state != ConnectionState::Connected)
        return;
    qCWarning(lcVpn).noquote() << "The tunnel is gone:" << cause;
    emit tunnelLost();
    stopTunnel(true);
}
