/*
 * Carries one command from the command line to the running client and turns its one-line JSON
 * reply into output and an exit code. run parses the words with the same RemoteControl::parse the
 * channel uses, connects (starting a hidden client only for connect), checks that the peer is the
 * same user, writes the request line and blocks for the reply line until one shared deadline.
 * report maps the reply's outcome to an exit code and prints, and fail puts each error on stderr
 * with its code.
 */
#include "app/CommandLine.h"

#include "app/RemoteControl.h"
#include "platform/ActivationChannelName.h"
#include "platform/PeerCredentials.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <cstdio>

namespace CommandLine {

namespace {

// How often a connect that started the client looks for its channel.
constexpr int channelPollMs = 100;

void print(std::FILE *stream, const QString &text)
{
    // Flushed at once so each line appears before the process exits or writes to the other stream.
    std::fputs(qPrintable(text + QLatin1Char('\n')), stream);
    std::fflush(stream);
}

int fail(int code, const QString &message)
{
    // Errors go to stderr with the prefix, leaving stdout to the result or the JSON.
    print(stderr, QStringLiteral("corvane: ") + message);
    return code;
}

bool connectToClient(QLocalSocket &socket, int timeoutMs)
{
    socket.connectToServer(Platform::activationChannelName());
    return socket.waitForConnected(timeoutMs);
}

// The client that a connect started takes a moment to open its channel.
bool startClientAndConnect(QLocalSocket &socket, const QDeadlineTimer &deadline)
{
    // Detached, so the client outlives this process; the hidden flag starts it in the tray.
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                 {QStringLiteral("--hidden")}))
        return false;
    // Each failed try waits up to channelPollMs and then sleeps as long again, until the deadline
    // shared with the wait for the outcome.
    while (!deadline.hasExpired()) {
        if (connectToClient(socket, channelPollMs))
            return true;
        QThread::msleep(channelPollMs);
    }
    return false;
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString statusText(const QJsonObject &status)
{
    // Keys missing from the status read as false or empty, so even a bare reply prints these two
    // lines.
    QStringList lines{QStringLiteral("Signed in: ") + yesNo(status.value("signedIn").toBool()),
                      QStringLiteral("State: ") + status.value("state").toString()};
    if (status.value("reason").toString() != QLatin1String("none"))
        lines << QStringLiteral("Reason: ") + status.value("reason").toString();
    const QJsonObject location = status.value("location").toObject();
    // The location and server lines come together, only when the status names a location.
    if (!location.isEmpty())
        lines << QStringLiteral("Location: %1, %2 (%3)")
                     .arg(location.value("city").toString(), location.value("country").toString(),
                          location.value("countryCode").toString())
              << QStringLiteral("Server: ") + status.value("server").toString();
    // A string connectedSince marks a live tunnel; the byte counts arrive as JSON numbers
    // (doubles) and are cast to qint64 to print as whole numbers, so 1.5e6 prints 1500000.
    if (status.value("connectedSince").isString())
        lines
            << QStringLiteral("Connected since: ") + status.value("connectedSince").toString()
            << QStringLiteral("Received: %1 bytes").arg(qint64(status.value("received").toDouble()))
            << QStringLiteral("Sent: %1 bytes").arg(qint64(status.value("sent").toDouble()));
    lines << QStringLiteral("Kill switch: %1, block %2")
                 .arg(status.value("killSwitch").toBool() ? QStringLiteral("on")
                                                          : QStringLiteral("off"),
                      status.value("blockInForce").toBool() ? QStringLiteral("in force")
                                                            : QStringLiteral("not in force"))
          << QStringLiteral("Local network: ") + (status.value("localNetwork").toBool()
                                                      ? QStringLiteral("passes the block")
                                                      : QStringLiteral("blocked with the rest"));
    return lines.join(QLatin1Char('\n'));
}

int exitCodeFor(RemoteControl::Outcome outcome)
{
    // Every named outcome is handled; Refused leaves the switch and, like any value outside the
    // four, ends at Refused.
    switch (outcome) {
    case RemoteControl::Outcome::Done:
        return Done;
    case RemoteControl::Outcome::Failed:
        return Failed;
    case RemoteControl::Outcome::NotSignedIn:
        return NotSignedIn;
    case RemoteControl::Outcome::Refused:
        break;
    }
    return Refused;
}

int report(const RemoteControl::Request &request, const QJsonObject &reply, bool json)
{
    const std::optional<RemoteControl::Outcome> outcome =
        RemoteControl::outcomeNamed(reply.value("outcome").toString());
    // A missing or unknown outcome name prints nothing on stdout and exits with Failed.
    if (!outcome)
        return fail(Failed, QStringLiteral("The client's answer could not be read."));
    QJsonObject status = reply.value("status").toObject();
    const bool isStatus = request.command == RemoteControl::Request::Command::Status;
    // In JSON mode the status command prints only the status object with running set to true,
    // matching the key notRunning prints; other commands print the whole reply.
    if (json) {
        QJsonObject printed = reply;
        if (!status.isEmpty())
            printed.insert(QStringLiteral("status"), status);
        if (isStatus)
            status.insert(QStringLiteral("running"), true);
        print(stdout,
              QString::fromUtf8(
                  QJsonDocument(isStatus ? status : printed).toJson(QJsonDocument::Compact)));
    } else if (isStatus && *outcome == RemoteControl::Outcome::Done) {
        print(stdout, statusText(status));
    } else if (*outcome == RemoteControl::Outcome::Done) {
        print(stdout, reply.value("message").toString());
    }
    // Any other outcome puts the reply's message on stderr and exits with its code, so NotSignedIn
    // ends with 4, even after the JSON above.
    if (*outcome != RemoteControl::Outcome::Done)
        return fail(exitCodeFor(*outcome), reply.value("message").toString());
    return Done;
}

int notRunning(bool json)
{
    // Even when nothing runs, JSON mode prints an object, so a script reads running either way;
    // the exit code is 3.
    if (json)
        print(stdout, QStringLiteral("{\"running\":false}"));
    return fail(NotRunning, QStringLiteral("Corvane is not running."));
}

} // namespace

QString helpText()
{
    return QStringLiteral(
        "Corvane VPN client\n"
        "\n"
        "Without a command it starts the client, or shows the window of the one that runs.\n"
        "Commands, carried out by the client that runs:\n"
        "  status                 the connection, the kill switch and the local network\n"
        "  connect [LOCATION]     connect, to a country code, a country or a city if named\n"
        "                         (a connect starts the client in the tray if none runs)\n"
        "  disconnect             disconnect\n"
        "  kill-switch on|off     turn the kill switch on or off\n"
        "  local-network on|off   let the local network through the kill switch, or not\n"
        "\n"
        "Each command waits for its outcome and ends with:\n"
        "  0 done, 1 failed, 2 wrong usage, 3 not running, 4 not signed in, 5 refused,\n"
        "  6 timed out");
}

int run(const QStringList &words, bool json, int timeoutSeconds)
{
    // Joined into the same line form the channel reads: the words kill-switch and on become
    // "kill-switch on\n".
    const QByteArray line = words.join(QLatin1Char(' ')).toUtf8() + '\n';
    const std::optional<RemoteControl::Request> request = RemoteControl::parse(line);
    if (!request)
        return fail(Usage, QStringLiteral("Not a command: \"%1\". See corvane --help.")
                               .arg(words.join(QLatin1Char(' '))));
    // Started before the first connect, so starting a client and waiting for the outcome share one
    // timeout.
    const QDeadlineTimer deadline(qint64(timeoutSeconds) * 1000);
    QLocalSocket socket;
    // The first try waits one second at most, or the whole timeout if that is shorter.
    if (!connectToClient(socket, qMin(1000, timeoutSeconds * 1000))) {
        // Only connect may start a client; any other command ends here with NotRunning.
        if (request->command != RemoteControl::Request::Command::Connect)
            return notRunning(json);
        if (!startClientAndConnect(socket, deadline))
            return fail(TimedOut,
                        QStringLiteral("Corvane did not start within %1 s.").arg(timeoutSeconds));
    }
    // The channel's name may lie in a folder others can write to: only our own client counts.
    if (!Platform::peerIsSameUser(socket.socketDescriptor()))
        return fail(Refused, QStringLiteral("The channel belongs to another user's process."));
    socket.write(RemoteControl::requestLine(*request));
    // Reads only once a whole reply line is there, however many chunks it comes in.
    while (!socket.canReadLine()) {
        // The deadline passed, or waiting ended with no new data, by timing out or by the channel
        // closing.
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            // The channel closed with no whole line: the client gave no answer.
            if (socket.state() != QLocalSocket::ConnectedState && !socket.canReadLine())
                return fail(Failed, QStringLiteral("The client closed the channel unanswered."));
            // A line that arrived along with the close is still read.
            if (socket.canReadLine())
                break;
            // Still open but out of time: this process gives up while the client finishes the
            // command.
            return fail(
                TimedOut,
                QStringLiteral("No outcome within %1 s; the client goes on.").arg(timeoutSeconds));
        }
    }
    // A reply that is not a JSON object yields an empty object, which report turns into Failed
    // since it names no outcome.
    const QJsonObject reply = QJsonDocument::fromJson(socket.readLine()).object();
    return report(*request, reply, json);
}

} // namespace CommandLine
