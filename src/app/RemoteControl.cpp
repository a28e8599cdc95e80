/*
 * Turns request lines from the command line into work on the running client and answers each one
 * once, as a JSON object with an outcome, a message and the status. parse and requestLine are the
 * two ends of the line format, and outcomeName and outcomeNamed map outcomes to words and back.
 * Requests whose result is not known at once go into a waiting list, and reconsider re-judges that
 * list each time the connection's state or block settles. Connects asked for while sign-in is
 * still under way are held apart and replayed once the sign-in page changes.
 */
#include "app/RemoteControl.h"

#include "controllers/ConnectionController.h"
#include "controllers/SignInController.h"
#include "session/Session.h"
#include "types/LogCategories.h"
#include "ui/TunnelStatePresentation.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

using Request = RemoteControl::Request;
using Command = Request::Command;
using State = ConnectionController::State;

// Pairs each command with the verb used on the line; parse and requestLine both search this one
// table.
struct CommandName {
    Command command;
    const char *name;
};

const CommandName commandNames[] = {{Command::Status, "status"},
                                    {Command::Connect, "connect"},
                                    {Command::Disconnect, "disconnect"},
                                    {Command::KillSwitch, "kill-switch"},
                                    {Command::LocalNetwork, "local-network"}};

// Indexed by the Outcome's value, so the order here must stay that of the enum: Done, Failed,
// NotSignedIn, Refused.
const char *const outcomeNames[] = {"done", "failed", "not-signed-in", "refused"};

namespace Presentation = TunnelStatePresentation;
using Words = Presentation::Words;

// The answers in the member's language, as the window would say them.
const Words notSignedIn{"cli.notSignedIn",
                        "Corvane is not signed in: sign in in its window first."};
const Words unknownLocation{"cli.unknownLocation", "No location is named \"%1\"."};
const Words alreadyConnected{"cli.alreadyConnected", "Already connected."};
const Words connected{"cli.connected", "Connected."};
const Words stopped{"cli.stopped", "The connection was stopped."};
const Words noNetwork{"cli.noNetwork", "There is no network: Corvane connects once it returns."};
const Words disconnected{"cli.disconnected", "Disconnected."};
const Words notConnected{"cli.notConnected", "Not connected."};
const Words notLifted{"cli.notLifted", "The kill switch's block could not be lifted."};
const Words localNetworkOn{"cli.localNetworkOn", "The local network passes the block."};
const Words localNetworkOff{"cli.localNetworkOff", "The local network is blocked too."};
const Words killSwitchOn{"cli.killSwitchOn", "The kill switch is on."};
const Words killSwitchOff{"cli.killSwitchOff", "The kill switch is off."};

} // namespace

std::optional<Request> RemoteControl::parse(const QByteArray &line)
{
    // The size limit counts the newline; a line without its final newline, for example one cut
    // short, is refused whole.
    if (line.size() > maximumRequestBytes || !line.endsWith('\n'))
        return std::nullopt;
    // The final newline is dropped before decoding, so any newline or NUL left over means the line
    // held more than one request.
    const QString text = QString::fromUtf8(line.left(line.size() - 1));
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\0')))
        return std::nullopt;
    // Only the first space splits verb from argument: "connect New York" gives the verb "connect"
    // and the argument "New York".
    const int space = text.indexOf(QLatin1Char(' '));
    const QString verb = space < 0 ? text : text.left(space);
    const QString argument = space < 0 ? QString() : text.mid(space + 1);
    for (const CommandName &known : commandNames) {
        if (verb != QLatin1String(known.name))
            continue;
        switch (known.command) {
        case Command::Status:
        case Command::Disconnect:
            // Status and disconnect take nothing, so even a trailing space, as in "status ", is
            // refused.
            if (space >= 0)
                return std::nullopt;
            break;
        case Command::Connect:
            // A bare "connect" is accepted with an empty argument, meaning the location in use,
            // but "connect " followed only by blanks is refused.
            if (space >= 0 && argument.trimmed().isEmpty())
                return std::nullopt;
            break;
        case Command::KillSwitch:
        case Command::LocalNetwork:
            // The argument must be exactly "on" or "off", untrimmed; "on " or "ON" is refused.
            if (argument != QLatin1String("on") && argument != QLatin1String("off"))
                return std::nullopt;
            break;
        }
        // The trimmed argument is kept, so connect's location arrives without surrounding blanks.
        return Request{known.command, argument.trimmed()};
    }
    return std::nullopt;
}

QByteArray RemoteControl::requestLine(const Request &request)
{
    QByteArray line;
    for (const CommandName &known : commandNames) {
        if (known.command == request.command)
            line = known.name;
    }
    if (!request.argument.isEmpty())
        line += ' ' + request.argument.toUtf8();
    return line + '\n';
}

QString RemoteControl::outcomeName(Outcome outcome)
{
    // No bounds check is made, so the outcome must be one of the four enum values.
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
    // Both the tunnel's state and the settling of the firewall block can end a waiting request, so
    // either one triggers a fresh look.
    connect(session->connection(), &ConnectionController::stateChanged, this,
            &RemoteControl::reconsider);
    connect(session->connection(), &ConnectionController::blockSettled, this,
            &RemoteControl::reconsider);
    // Each page the sign-in asks for may end the sign-in under way, which releases any connects
    // held back for it.
    connect(signIn, &SignInController::pageWanted, this, &RemoteControl::signInSettled);
}

bool RemoteControl::isSignedIn() const
{
    // Being signed in means the sign-in's page is the main page; the loading page means it is
    // still in progress.
    return signIn->page() == AppStyleUtil::ApplicationForm::MainPage;
}

bool RemoteControl::isSigningIn() const
{
    return signIn->page() == AppStyleUtil::ApplicationForm::LoadingPage;
}

QJsonObject RemoteControl::status() const
{
    const TunnelState &state = session->connection()->published();
    QJsonObject status = Presentation::statusFields(state);
    status.insert(QStringLiteral("signedIn"), isSignedIn());
    // Location and server are added only once signed in and a location is known, so a signed-out
    // reply never names one.
    if (isSignedIn() && state.hasLocation()) {
        status.insert(QStringLiteral("location"),
                      QJsonObject{{QStringLiteral("country"), state.server.country},
                                  {QStringLiteral("countryCode"), state.server.countryCode},
                                  {QStringLiteral("city"), state.server.city}});
        status.insert(QStringLiteral("server"), state.server.hostname);
    }
    const TransferTotals totals = session->trafficTotals();
    // JSON numbers are doubles: exact up to 2^53 bytes, which no tunnel reaches.
    status.insert(QStringLiteral("received"), double(totals.received));
    status.insert(QStringLiteral("sent"), double(totals.sent));
    return status;
}

void RemoteControl::reply(const Answer &answer, Outcome outcome, const Words &words,
                          const QString &location) const
{
    // The log keeps its English; the member reads their own language.
    if (outcome != Outcome::Done)
        qCInfo(lcApp).noquote() << "A command from the command line ended as"
                                << outcomeName(outcome) + QStringLiteral(":")
                                << Presentation::say(nullptr, words, location);
    answer({{QStringLiteral("outcome"), outcomeName(outcome)},
            {QStringLiteral("message"), Presentation::say(languages, words, location)},
            {QStringLiteral("status"), status()}});
}

void RemoteControl::run(const Request &request, const Answer &answer)
{
    switch (request.command) {
    case Command::Status:
        // Status never waits, so it is answered at once with no message words.
        return reply(answer, Outcome::Done, Words());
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
    // While sign-in runs, a connect is held back rather than refused and is replayed by
    // signInSettled.
    if (isSigningIn()) {
        awaitingSignIn.append({location, answer});
        return;
    }
    if (!isSignedIn())
        return reply(answer, Outcome::NotSignedIn, notSignedIn);
    ConnectionController *connection = session->connection();
    const TunnelState &state = connection->published();
    // An empty location means the server in use; a named one resolves to the fastest server there,
    // and nothing found is refused with the name quoted in the message.
    const std::optional<ServerData> server = location.isEmpty()
                                                 ? std::optional<ServerData>(state.server)
                                                 : session->fastestServerIn(location);
    if (!server)
        return reply(answer, Outcome::Refused, unknownLocation, location);
    const bool there = state.server.id == server->id;
    if (there && state.kind == State::Connected)
        return reply(answer, Outcome::Done, alreadyConnected);
    Waiting request{{Command::Connect, location}, answer};
    // An attempt already under way counts as begun, so a later idle state ends this request as
    // stopped instead of leaving it waiting.
    request.attemptBegun = !state.isIdle();
    waiting.append(request);
    // A different server is chosen and connected to; the same server is toggled on only when idle,
    // while an attempt already running for it is just awaited.
    if (!there)
        connection->chooseServer(server->id, true);
    else if (state.isIdle())
        connection->toggleConnection();
    // The state may already settle the request, so it is judged straight away rather than only at
    // the next change.
    reconsider();
}

void RemoteControl::disconnectTunnel(const Answer &answer)
{
    ConnectionController *connection = session->connection();
    const TunnelState &state = connection->published();
    if (state.isIdle())
        return reply(answer, Outcome::Done, notConnected);
    waiting.append({{Command::Disconnect, QString()}, answer});
    // An already disconnecting tunnel is not toggled again; the request just waits for it to
    // become idle.
    if (state.kind != State::Disconnecting)
        connection->toggleConnection();
}

void RemoteControl::setSwitch(const Request &request, const Answer &answer)
{
    const bool on = request.argument == QLatin1String("on");
    waiting.append({request, answer});
    // The switch is set first, then reconsider runs at once: if no block change is under way, the
    // request can be answered immediately.
    if (request.command == Command::KillSwitch)
        session->connection()->setKillSwitchEnabled(on);
    else
        session->connection()->setLocalNetworkAllowed(on);
    reconsider();
}

void RemoteControl::reconsider()
{
    // The index advances only past requests still waiting, because takeAt moves the later ones
    // down into the freed slot.
    for (int i = 0; i < waiting.size();) {
        const std::optional<QPair<Outcome, Words>> outcome = outcomeOf(waiting[i]);
        if (!outcome) {
            ++i;
            continue;
        }
        const Answer answer = waiting.takeAt(i).answer;
        reply(answer, outcome->first, outcome->second);
    }
}

std::optional<QPair<RemoteControl::Outcome, Words>> RemoteControl::outcomeOf(Waiting &waiting) const
{
    const TunnelState &state = session->connection()->published();
    switch (waiting.request.command) {
    case Command::Connect:
        // For a connect: connected is done, an error is a failure, and any other non-idle state
        // marks the attempt as begun and keeps waiting.
        if (state.kind == State::Connected)
            return qMakePair(Outcome::Done, connected);
        if (state.kind == State::Error)
            return qMakePair(Outcome::Failed, Presentation::connectFailure(state));
        if (!state.isIdle()) {
            waiting.attemptBegun = true;
            return std::nullopt;
        }
        // Idle after a begun attempt means it was stopped. Idle before any attempt fails only for
        // lack of a network, and otherwise keeps waiting.
        if (waiting.attemptBegun)
            return qMakePair(Outcome::Failed, stopped);
        // The attempt waits for the network, which may be long in coming.
        if (state.link == ConnectionState::LinkCondition::NoNetwork)
            return qMakePair(Outcome::Failed, noNetwork);
        return std::nullopt;
    case Command::Disconnect:
        if (state.isIdle())
            return qMakePair(Outcome::Done, disconnected);
        return std::nullopt;
    case Command::KillSwitch:
    case Command::LocalNetwork:
        return switchOutcome(waiting.request);
    case Command::Status:
        break;
    }
    return std::nullopt;
}

std::optional<QPair<RemoteControl::Outcome, Words>>
RemoteControl::switchOutcome(const Request &request) const
{
    // No answer is given while the block is still changing, because the published state would be
    // halfway between two settings.
    if (session->connection()->isBlockChanging())
        return std::nullopt;
    const TunnelState &state = session->connection()->published();
    // The result is read from the published state, not from the request. A block still in force
    // with the kill switch off, or a fault with it on, is a failure whatever was asked.
    if (!state.killSwitch && state.blockInForce)
        return qMakePair(Outcome::Failed, notLifted);
    if (state.killSwitch && state.blockFault != TunnelState::BlockFault::None)
        return qMakePair(Outcome::Failed, Presentation::blockFault(state.blockFault));
    const bool on = request.argument == QLatin1String("on");
    if (request.command == Command::LocalNetwork)
        return qMakePair(Outcome::Done, on ? localNetworkOn : localNetworkOff);
    return qMakePair(Outcome::Done, on ? killSwitchOn : killSwitchOff);
}

void RemoteControl::signInSettled()
{
    if (isSigningIn())
        return;
    // The held list is emptied before the replay, so a connect that finds sign-in under way again
    // joins a fresh list, not the one being walked.
    const auto pending = std::exchange(awaitingSignIn, {});
    for (const auto &[location, answer] : pending)
        connectTo(location, answer);
}
