/*
 * Serves a line-based command protocol for controlling the running app: status, connect,
 * disconnect, and the kill-switch and local-network switches. parse checks one newline-terminated
 * line and turns it into a Request, requestLine writes one back, and run dispatches it. A command
 * that cannot finish at once is queued in waiting, and reconsider re-examines the queue whenever
 * the connection state changes or the kill switch settles. Connect requests that arrive while
 * sign-in is loading are parked in awaitingSignIn and replayed when the sign-in page settles.
 * Every answer carries an outcome name, a message and a fresh status snapshot.
 */
#include "session/RemoteControl.h"

#include "controllers/ConnectionController.h"
#include "controllers/SignInController.h"
#include "session/Session.h"
#include "types/LogCategories.h"
#include "vpn/VpnManager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMetaEnum>

namespace {

using Request = RemoteControl::Request;
using Command = Request::Command;
using State = ConnectionController::State;

struct CommandName {
    Command command;
    const char *name;
};

// The verbs accepted by parse and written by requestLine.
const CommandName commandNames[] = {{Command::Status, "status"},
                                    {Command::Connect, "connect"},
                                    {Command::Disconnect, "disconnect"},
                                    {Command::KillSwitch, "kill-switch"},
                                    {Command::LocalNetwork, "local-network"}};

// Looked up by the Outcome's integer value, so this order must follow the enum's.
const char *const outcomeNames[] = {"done", "failed", "not-signed-in", "refused"};

// "WaitingForHandshake" as "waiting-for-handshake".
QString dashed(const char *key)
{
    QString text;
    for (const char *c = key; *c; ++c) {
        // The first character never gets a dash, and every later capital starts a word, so
        // consecutive capitals split letter by letter: "VPNError" becomes "v-p-n-error".
        if (QChar::isUpper(uchar(*c)) && c != key)
            text += QLatin1Char('-');
        text += QChar(uchar(*c)).toLower();
    }
    return text;
}

template <typename Enum> QString enumText(Enum value)
{
    // The enum must be known to Qt's meta-object system for valueToKey to find the name.
    return dashed(QMetaEnum::fromType<Enum>().valueToKey(int(value)));
}

bool isIdle(State state)
{
    // These states mean no attempt is under way. An Error counts as idle, so a new attempt may
    // start from it.
    return state == State::Disconnected || state == State::Blocked || state == State::Error;
}

// A location as a member types it: its country code, its country or its city, in any case.
bool namesLocation(const ServerData &server, const QString &location)
{
    for (const QString &name : {server.countryCode, server.country, server.city}) {
        // Whole names only: "par" does not name "Paris", but "fr" names a server whose code is
        // "FR".
        if (name.compare(location, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString faultText(VpnManager::KillSwitchFault fault)
{
    switch (fault) {
    case VpnManager::KillSwitchFault::HelperMissing:
        return QStringLiteral("the privileged helper is not installed");
    case VpnManager::KillSwitchFault::PermissionRefused:
        return QStringLiteral("permission to change the firewall was refused");
    case VpnManager::KillSwitchFault::FirewallRefused:
        return QStringLiteral("the firewall refused the block");
    // No fault yields an empty string, which switchOutcome reads as nothing wrong.
    case VpnManager::KillSwitchFault::None:
        break;
    }
    return QString();
}

} // namespace

std::optional<Request> RemoteControl::parse(const QByteArray &line)
{
    // The limit includes the newline. The newline must be the last byte, so a partial line is
    // refused.
    if (line.size() > maximumRequestBytes || !line.endsWith('\n'))
        return std::nullopt;
    const QString text = QString::fromUtf8(line.left(line.size() - 1));
    // After removing the final newline, any other newline or a NUL means more than one line, or a
    // hidden terminator, was sent.
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\0')))
        return std::nullopt;
    // Only the first space splits the line, so "connect New York" keeps "New York" as the
    // argument.
    const int space = text.indexOf(QLatin1Char(' '));
    const QString verb = space < 0 ? text : text.left(space);
    const QString argument = space < 0 ? QString() : text.mid(space + 1);
    for (const CommandName &known : commandNames) {
        if (verb != QLatin1String(known.name))
            continue;
        switch (known.command) {
        case Command::Status:
        case Command::Disconnect:
            // Even a trailing space is refused: "status \n" is not "status\n".
            if (space >= 0)
                return std::nullopt;
            break;
        case Command::Connect:
            // "connect\n" gives an empty argument, meaning the current server, while "connect
            // \n" is refused. "connect paris \n" is trimmed to "paris".
            if (space >= 0 && argument.trimmed().isEmpty())
                return std::nullopt;
            break;
        case Command::KillSwitch:
        case Command::LocalNetwork:
            // No trimming here, so "on " and a missing argument are both refused.
            if (argument != QLatin1String("on") && argument != QLatin1String("off"))
                return std::nullopt;
            break;
        }
        return Request{known.command, argument.trimmed()};
    }
    return std::nullopt;
}

QByteArray RemoteControl::requestLine(const Request &request)
{
    QByteArray line;
    for (const CommandName &known : commandNames) {
        // The last matching entry supplies the verb. With no match, the line holds only the
        // argument and the newline.
        if (known.command == request.command)
            line = known.name;
    }
    // An empty argument adds no space, which keeps the line acceptable to parse for status and
    // disconnect.
    if (!request.argument.isEmpty())
        line += ' ' + request.argument.toUtf8();
    return line + '\n';
}

QString RemoteControl::outcomeName(Outcome outcome)
{
    return QLatin1String(outcomeNames[int(outcome)]);
}

std::optional<RemoteControl::Outcome> RemoteControl::outcomeNamed(const QString &name)
{
    for (int i = 0; i < int(std::size(outcomeNames)); ++i) {
        if (name == QLatin1String(outcomeNames[i]))
            return Outcome(i);
    }
    return std::nullopt;
}

QJsonObject RemoteControl::refusal(const QString &message)
{
    return {{QStringLiteral("outcome"), outcomeName(Outcome::Refused)},
            {QStringLiteral("message"), message}};
}

RemoteControl::RemoteControl(Session *session, QObject *parent)
    : QObject(parent)
    , session(session)
    , signIn(session->signIn())
{
    // Both signals can settle a queued command, so each one runs reconsider.
    connect(session->connection(), &ConnectionController::stateChanged, this,
            &RemoteControl::reconsider);
    connect(session->tunnel(), &VpnManager::killSwitchSettled, this, &RemoteControl::reconsider);
    connect(signIn, &SignInController::pageWanted, this, &RemoteControl::signInSettled);
}

bool RemoteControl::isSignedIn() const
{
    // Signed-in and signing-in are both read from the page the sign-in controller shows.
    return signIn->page() == AppStyleUtil::ApplicationForm::MainPage;
}

bool RemoteControl::isSigningIn() const
{
    return signIn->page() == AppStyleUtil::ApplicationForm::LoadingPage;
}

QJsonObject RemoteControl::status() const
{
    const ConnectionController *connection = session->connection();
    const VpnManager *tunnel = session->tunnel();
    QJsonObject status{{QStringLiteral("signedIn"), isSignedIn()},
                       {QStringLiteral("state"), enumText(connection->state())},
                       {QStringLiteral("reason"), enumText(connection->reason())},
                       {QStringLiteral("killSwitch"), connection->isKillSwitchEnabled()},
                       {QStringLiteral("blockInForce"), tunnel->isKillSwitchActive()},
                       {QStringLiteral("localNetwork"), connection->isLocalNetworkAllowed()}};
    const ServerData server = connection->currentServer();
    // An id of 0 is the empty record, so no location is reported for it.
    if (isSignedIn() && server.id != 0) {
        status.insert(QStringLiteral("location"),
                      QJsonObject{{QStringLiteral("country"), server.country},
                                  {QStringLiteral("countryCode"), server.countryCode},
                                  {QStringLiteral("city"), server.city}});
        status.insert(QStringLiteral("server"), server.hostname);
    }
    const QDateTime since = connection->connectedSince();
    status.insert(QStringLiteral("connectedSince"),
                  since.isValid() ? QJsonValue(since.toString(Qt::ISODate)) : QJsonValue());
    const WireGuardReadings::TransferTotals totals = tunnel->trafficTotals();
    // JSON numbers are doubles: exact up to 2^53 bytes, which no tunnel reaches.
    status.insert(QStringLiteral("received"), double(totals.received));
    status.insert(QStringLiteral("sent"), double(totals.sent));
    return status;
}

void RemoteControl::reply(const Answer &answer, Outcome outcome, const QString &message) const
{
    // Only outcomes other than Done are logged.
    if (outcome != Outcome::Done)
        qCInfo(lcApp).noquote() << "A command from the command line ended as"
                                << outcomeName(outcome) + QStringLiteral(":") << message;
    // The status is taken when the reply is made, so it shows the state the command ended in.
    answer({{QStringLiteral("outcome"), outcomeName(outcome)},
            {QStringLiteral("message"), message},
            {QStringLiteral("status"), status()}});
}

void RemoteControl::run(const Request &request, const Answer &answer)
{
    switch (request.command) {
    case Command::Status:
        return reply(answer, Outcome::Done, QString());
    case Command::Connect:
        return connectTo(request.argument, answer);
    case Command::Disconnect:
        return disconnectTunnel(answer);
    case Command::KillSwitch:
    case Command::LocalNetwork:
        return setSwitch(request, answer);
    }
}

void RemoteControl::connectTo(const QString &location, const Answer &answer)
{
    // The sign-in result is not known yet, so the request is replayed by signInSettled.
    if (isSigningIn()) {
        awaitingSignIn.append({location, answer});
        return;
    }
    if (!isSignedIn())
        return reply(answer, Outcome::NotSignedIn,
                     QStringLiteral("Corvane is not signed in: sign in in its window first."));
    ConnectionController *connection = session->connection();
    const std::optional<int> id =
        location.isEmpty() ? connection->currentServer().id : serverNamed(location);
    if (!id)
        return reply(answer, Outcome::Refused,
                     QStringLiteral("No location is named \"%1\".").arg(location));
    // Already being there but not yet connected still queues the request, so it waits for the
    // attempt in progress or starts one.
    const bool there = connection->currentServer().id == *id;
    if (there && connection->state() == State::Connected)
        return reply(answer, Outcome::Done, QStringLiteral("Already connected."));
    Waiting request{{Command::Connect, location}, answer};
    // If a connection attempt is already running, its end counts as this request's end.
    request.attemptBegun = !isIdle(connection->state());
    waiting.append(request);
    // Choosing another server is enough to start the move. Toggling is used only when staying put
    // from an idle state, because toggling while an attempt runs would stop it.
    if (!there)
        connection->chooseServer(*id, true);
    else if (isIdle(connection->state()))
        connection->toggleConnection();
    // Settles the request at once if the state is already final.
    reconsider();
}

void RemoteControl::disconnectTunnel(const Answer &answer)
{
    ConnectionController *connection = session->connection();
    if (isIdle(connection->state()))
        return reply(answer, Outcome::Done, QStringLiteral("Not connected."));
    waiting.append({{Command::Disconnect, QString()}, answer});
    // Toggling while already Disconnecting would turn the disconnect back into a connect.
    if (connection->state() != State::Disconnecting)
        connection->toggleConnection();
}

void RemoteControl::setSwitch(const Request &request, const Answer &answer)
{
    const bool on = request.argument == QLatin1String("on");
    // Queued before the switch is set, so a settle signal raised during the change already finds
    // it.
    waiting.append({request, answer});
    if (request.command == Command::KillSwitch)
        session->connection()->setKillSwitchEnabled(on);
    else
        session->connection()->setLocalNetworkAllowed(on);
    // Answers straight away when the change needs no pending firewall work.
    reconsider();
}

void RemoteControl::reconsider()
{
    // i only advances past entries that are kept. takeAt shifts the next entry into the same
    // index.
    for (int i = 0; i < waiting.size();) {
        const std::optional<QPair<Outcome, QString>> outcome = outcomeOf(waiting[i]);
        if (!outcome) {
            ++i;
            continue;
        }
        // The entry is removed before its answer runs, so nothing triggered by the reply can
        // settle it twice.
        const Answer answer = waiting.takeAt(i).answer;
        reply(answer, outcome->first, outcome->second);
    }
}

std::optional<QPair<RemoteControl::Outcome, QString>>
RemoteControl::outcomeOf(Waiting &waiting) const
{
    const ConnectionController *connection = session->connection();
    const State state = connection->state();
    switch (waiting.request.command) {
    case Command::Connect:
        if (state == State::Connected)
            return qMakePair(Outcome::Done, QStringLiteral("Connected."));
        if (state == State::Error)
            return qMakePair(
                Outcome::Failed,
                QStringLiteral("The connection failed: %1.").arg(enumText(connection->reason())));
        // Any non-idle state marks the attempt as begun. From then on, a return to idle means the
        // attempt was stopped.
        if (!isIdle(state)) {
            waiting.attemptBegun = true;
            return std::nullopt;
        }
        if (waiting.attemptBegun)
            return qMakePair(Outcome::Failed, QStringLiteral("The connection was stopped."));
        // The attempt waits for the network, which may be long in coming.
        if (connection->linkCondition() == ConnectionState::LinkCondition::NoNetwork)
            return qMakePair(Outcome::Failed,
                             QStringLiteral("There is no network: Corvane connects once it "
                                            "returns."));
        // Idle with a network and no attempt yet: the attempt has not started, so the request
        // keeps waiting.
        return std::nullopt;
    case Command::Disconnect:
        if (isIdle(state))
            return qMakePair(Outcome::Done, QStringLiteral("Disconnected."));
        return std::nullopt;
    case Command::KillSwitch:
    case Command::LocalNetwork:
        return switchOutcome(waiting.request);
    case Command::Status:
        break;
    }
    return std::nullopt;
}

std::optional<QPair<RemoteControl::Outcome, QString>>
RemoteControl::switchOutcome(const Request &request) const
{
    const VpnManager *tunnel = session->tunnel();
    // While the firewall change is still running, the answer waits for killSwitchSettled.
    if (tunnel->isKillSwitchChanging())
        return std::nullopt;
    const bool switchOn = session->connection()->isKillSwitchEnabled();
    // Switched off while the block is still in force is a failure, whichever switch was requested.
    if (!switchOn && tunnel->isKillSwitchActive())
        return qMakePair(Outcome::Failed,
                         QStringLiteral("The kill switch's block could not be lifted."));
    const QString fault = faultText(tunnel->killSwitchFault());
    // A fault matters only while the switch is on. With the switch off, no block is expected.
    if (switchOn && !fault.isEmpty())
        return qMakePair(Outcome::Failed,
                         QStringLiteral("The kill switch's block is not in force: %1.").arg(fault));
    // The message follows the requested value; the checks above only catch a block that is in the
    // wrong state.
    const bool on = request.argument == QLatin1String("on");
    if (request.command == Command::LocalNetwork)
        return qMakePair(Outcome::Done, on ? QStringLiteral("The local network passes the block.")
                                           : QStringLiteral("The local network is blocked too."));
    return qMakePair(Outcome::Done, on ? QStringLiteral("The kill switch is on.")
                                       : QStringLiteral("The kill switch is off."));
}

void RemoteControl::signInSettled()
{
    // The page can change while loading continues, so only a settled page releases the parked
    // requests.
    if (isSigningIn())
        return;
    // The list is emptied before replaying. connectTo would re-park any request into the fresh
    // list, not the one being walked.
    const auto pending = std::exchange(awaitingSignIn, {});
    for (const auto &[location, answer] : pending)
        connectTo(location, answer);
}

std::optional<int> RemoteControl::serverNamed(const QString &location) const
{
    std::optional<ServerData> best;
    for (const ServerData &server : session->connection()->servers()) {
        if (!namesLocation(server, location))
            continue;
        // The first match is kept until a measured server beats it. An unmeasured server never
        // replaces one, and ties keep the earlier server. For example, unmeasured A, then B at 80,
        // then C at 40 gives C.
        if (!best ||
            (server.hasValidLatency() && (!best->hasValidLatency() || server.ping < best->ping)))
            best = server;
    }
    if (!best)
        return std::nullopt;
    return best->id;
}
