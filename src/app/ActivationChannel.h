#pragma once

#include <QObject>

class QLocalServer;
class QLocalSocket;
class RemoteControl;

// How a second launch and the command line reach the Corvane that runs: the running one listens
// on a channel only its user may open (a socket in the user's runtime folder on Linux, a named
// pipe on Windows) and takes one request line per connection. A second launch asks it to show
// its window; a command is carried out by the remote control, which answers in one line. The
// single-instance guard still decides which one runs.
class ActivationChannel final : public QObject {
    Q_OBJECT

public:
    explicit ActivationChannel(QObject *parent = nullptr);

    // Commands are refused until there is one to carry them out.
    void setRemoteControl(RemoteControl *control) { remoteControl = control; }

    // From the second launch: true when the running Corvane took the request.
    static bool askRunningInstanceToShow(int timeoutMs = 2000);

signals:
    void showRequested();

private:
    void acceptConnections();
    void readRequest(QLocalSocket *socket);
    void answer(QLocalSocket *socket, const QByteArray &replyLine);

    QLocalServer *server;
    RemoteControl *remoteControl = nullptr;
};
