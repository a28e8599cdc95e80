/*
 * Serves the running instance's end of a local channel and also sends from a second launch. The
 * constructor clears any stale socket of the name and listens with user-only access.
 * acceptConnections refuses peers of another user, and readRequest handles one newline-ended line
 * per connection. A bare show line emits showRequested and gets no reply; any other line goes
 * through RemoteControl::parse to the remote control, whose callback replies through answer.
 */
#include "app/ActivationChannel.h"

#include "app/RemoteControl.h"
#include "platform/ActivationChannelName.h"
#include "platform/PeerCredentials.h"
#include "types/LogCategories.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

namespace {

// Compared byte for byte in readRequest, newline included; any other line goes to
// RemoteControl::parse.
const QByteArray showRequest = QByteArrayLiteral("show\n");

QByteArray replyLine(const QJsonObject &reply)
{
    // Compact JSON holds no newline of its own, so the appended one ends the single line the
    // command line reads.
    return QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

ActivationChannel::ActivationChannel(QObject *parent)
    : QObject(parent)
    , server(new QLocalServer(this))
{
    const QString name = Platform::activationChannelName();
    // Only the copy holding the guard gets here: a socket left by a crash is stale.
    QLocalServer::removeServer(name);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A failed listen is only logged: the instance runs on, but second launches and commands
    // cannot reach it.
    if (!server->listen(name))
        qCDebug(lcApp).noquote() << "Cannot listen for a second launch:" << server->errorString();
    connect(server, &QLocalServer::newConnection, this, &ActivationChannel::acceptConnections);
}

void ActivationChannel::acceptConnections()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The channel's permissions keep other users out; where they did not (a folder anyone
        // may write to), the kernel's word on the peer does.
        if (!Platform::peerIsSameUser(socket->socketDescriptor())) {
            qCWarning(lcApp) << "A request from another user's process was refused";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
    }
}

void ActivationChannel::readRequest(QLocalSocket *socket)
{
    // Until a whole line has arrived the request waits for more data; a peer sending
    // maximumRequestBytes or more with no newline is refused rather than buffered without end.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= RemoteControl::maximumRequestBytes)
            answer(socket, replyLine(RemoteControl::refusal(QStringLiteral("Request too long."))));
        return;
    }
    // One request per connection: whatever follows it is not read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    const QByteArray line = socket->readLine(RemoteControl::maximumRequestBytes + 1);
    if (line == showRequest) {
        emit showRequested();
        // A show request gets no reply; the connection simply closes.
        socket->disconnectFromServer();
        return;
    }
    const std::optional<RemoteControl::Request> request = RemoteControl::parse(line);
    // A line that parsed but has no remote control yet is told to wait; a line that did not parse
    // is unknown.
    if (!request || !remoteControl) {
        qCWarning(lcApp) << "An unknown request on the command channel was refused";
        answer(socket, replyLine(RemoteControl::refusal(
                           request ? QStringLiteral("Corvane is still starting.")
                                   : QStringLiteral("Unknown request."))));
        return;
    }
    qCInfo(lcApp).noquote() << "Command from the command line:" << line.trimmed();
    // run may answer later, after the peer hung up and the socket was deleted; the guarded pointer
    // then reads null.
    QPointer<QLocalSocket> guarded(socket);
    remoteControl->run(*request, [this, guarded](const QJsonObject &reply) {
        // The command line may have given up waiting.
        if (guarded)
            answer(guarded, replyLine(reply));
    });
}

void ActivationChannel::answer(QLocalSocket *socket, const QByteArray &line)
{
    // The too-long path reaches here without readRequest's disconnect, so it is done again.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->write(line);
    socket->disconnectFromServer();
}

bool ActivationChannel::askRunningInstanceToShow(int timeoutMs)
{
    // Blocking waits on a local socket, so no event loop is needed; true means the line was
    // written, not that the window appeared.
    QLocalSocket socket;
    socket.connectToServer(Platform::activationChannelName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(showRequest);
    return socket.waitForBytesWritten(timeoutMs);
}
