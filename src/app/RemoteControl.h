#pragma once

#include "ui/TunnelStatePresentation.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

class LanguageManager;
class Session;
class SignInController;

// Carries out what the command line asks of the running client, through the owners of the
// connection and the kill switch, and answers once the outcome is known: the connection made or
// failed, the block put or lifted. Every request is untrusted input: one short line, a known
// command, an argument that must name something the client has.
class RemoteControl final : public QObject {
    Q_OBJECT

public:
    // What a request came to; the command line turns each into its exit code.
    enum class Outcome { Done, Failed, NotSignedIn, Refused };

    struct Request {
        enum class Command { Status, Connect, Disconnect, KillSwitch, LocalNetwork };
        Command command = Command::Status;
        // The location to connect to (empty: the one in use), or on/off as "on" and "off".
        QString argument;
    };
    using Answer = std::function<void(const QJsonObject &reply)>;

    // A request line, newline included, is at most this long.
    static constexpr int maximumRequestBytes = 256;

    // One line as it came over the channel; none for anything but a known command with the
    // argument it takes.
    static std::optional<Request> parse(const QByteArray &line);
    // The line the command line sends for a request.
    static QByteArray requestLine(const Request &request);
    static QString outcomeName(Outcome outcome);
    static std::optional<Outcome> outcomeNamed(const QString &name);
    // A reply refusing a request that could not be read.
    static QJsonObject refusal(const QString &message);

    explicit RemoteControl(Session *session, QObject *parent = nullptr);

    // The answers follow the member's language; English without a manager.
    void setLanguageManager(const LanguageManager *manager) { languages = manager; }

    // What the client has: sign-in, state and reason, location, server, since when, traffic,
    // the kill switch and whether its block is in force, the local network.
    QJsonObject status() const;
    // Answers once, when the outcome is known; a request that waits is answered as it ends.
    void run(const Request &request, const Answer &answer);

private:
    struct Waiting {
        Request request;
        Answer answer;
        // A connect saw an attempt begin; an idle state after it ends the attempt.
        bool attemptBegun = false;
    };

    void connectTo(const QString &location, const Answer &answer);
    void disconnectTunnel(const Answer &answer);
    void setSwitch(const Request &request, const Answer &answer);
    // The words in the member's language, the location put in where they name one.
    void reply(const Answer &answer, Outcome outcome, const TunnelStatePresentation::Words &words,
               const QString &location = QString()) const;
    // The connection or the firewall moved on: each waiting request whose outcome is known now
    // is answered.
    void reconsider();
    // The outcome of a waiting request, once it is known.
    std::optional<QPair<Outcome, TunnelStatePresentation::Words>> outcomeOf(Waiting &waiting) const;
    std::optional<QPair<Outcome, TunnelStatePresentation::Words>>
    switchOutcome(const Request &request) const;
    void signInSettled();
    bool isSignedIn() const;
    bool isSigningIn() const;

    Session *session;
    SignInController *signIn;
    const LanguageManager *languages = nullptr;
    QVector<Waiting> waiting;
    // Connects asked for while the sign-in was still under way.
    QVector<QPair<QString, Answer>> awaitingSignIn;
};
