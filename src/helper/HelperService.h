#pragma once

#include "helper/OwnerRecord.h"
#include "vpn/WireGuardReadings.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class LocalTunnelTools;
class PolkitAuthority;
class QTimer;

// The helper's bus object: the tunnel and the kill switch for a client without rights, each
// call authorised by polkit first. No method takes a command, a path, a file or an interface
// name: the configuration is read and refused like the client does, the interface is always
// vpn_wg0 and the file lives in the helper's own root-only runtime folder.
// Its methods are the interface of org.corvane.Helper1.xml, reached through the adaptor
// generated from that file; each answers its call itself, later (QDBusContext).
//
// Every local user may call it, so a handler never waits: arguments are bounded first, the
// caller's user and polkit's word are asked without blocking, each user has a few calls waiting
// for polkit at most, and whose the tunnel and the block are is decided when polkit answers.
//
// While it holds a tunnel it looks at it about once a second and says when it came up, went or
// has a new handshake (TunnelChanged, Revision), without saying what: the owner reads Status.
class HelperService final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_PROPERTY(uint Revision READ revision)

public:
    HelperService(const QDBusConnection &bus, const QString &runtimeDirectory, int idleExitMs,
                  int watchIntervalMs = defaultWatchIntervalMs, QObject *parent = nullptr);

    int Install(const QString &configuration, QString &errorText);
    void Remove();
    bool Status(qulonglong &received, qulonglong &sent, qlonglong &latestHandshake);
    void PutKillSwitch(const QList<QStringList> &services, bool tunnel, bool localNetwork,
                       const QStringList &peerEndpoints);
    void LiftKillSwitch();

    // Calls of one user waiting for polkit (perhaps for a password) at one time; more are
    // refused at once.
    static constexpr int maximumAuthorizationsPerUser = 8;
    // How often the tunnel the helper holds is looked at.
    static constexpr int defaultWatchIntervalMs = 1000;
    // Looks in a row that find no tunnel before it counts as gone: one tool slowed past its
    // time-out on a loaded machine is not a lost tunnel.
    static constexpr int missedLooksForGone = 2;

    uint revision() const { return tunnelRevision; }
    // How long an install or a removal may run before it is ended and answered as failed.
    void setToolDeadline(int milliseconds);

signals:
    void TunnelChanged();

private:
    // What a call asks of polkit.
    enum class Access { Manage, Lift, Read };
    using Work = std::function<void(const QDBusMessage &, uint)>;

    // Answers the call later: after the bus names its user and polkit says yes, work runs.
    void authorizeThen(Access access, const Work &work);
    void authorize(const QDBusMessage &call, uint uid, Access access, const char *action,
                   const Work &work);
    // The action this user's call needs now: another user's (or nobody's) tunnel or block needs
    // an administrator.
    const char *actionFor(Access access, uint uid) const;
    void reply(const QDBusMessage &call, const QVariantList &values = {});
    // The answer to work done, or tried: the helper stays for its idle time after it.
    void replyError(const QDBusMessage &call, const char *error, const QString &text);
    // Answers a call that was not carried out; the helper's idle time runs on regardless, so
    // that refused calls never keep it.
    void refuse(const QDBusMessage &call, const char *error, const QString &text);
    // Refuses the call being handled, before anything is asked: its arguments are out of bounds.
    void refuseInvalid(const QString &text);
    void exitWhenIdle();
    // Starts looking at the tunnel once one is held, and stops when it is not.
    void watchTunnel(bool held);
    // A look's latest handshake, -1 when the tool found no tunnel or did not answer in time.
    void tunnelLooked(qint64 latest);
    // A status reading came in: every Status call waiting for it is answered.
    void statusRead(const WireGuardReadings::TransferTotals &totals, qint64 latest);
    void tellTunnelChanged();

    QDBusConnection bus;
    PolkitAuthority *authority;
    LocalTunnelTools *tools;
    QTimer *idleTimer;
    QTimer *watchTimer;
    OwnerRecord record;
    // What the last looks found: whether the tool still finds the tunnel, and its newest
    // handshake (-1 before the first look).
    bool tunnelAnswers = false;
    qint64 latestHandshake = -1;
    int missedLooks = 0;
    uint tunnelRevision = 0;
    struct PendingInstall {
        QDBusMessage call;
        uint uid;
    };
    QList<PendingInstall> pendingInstalls;
    QList<QDBusMessage> pendingRemovals;
    // Status calls waiting for the reading under way; one reading answers them all.
    QList<QDBusMessage> pendingStatus;
    // Calls waiting for the bus or polkit: the helper stays for them.
    int callsInFlight = 0;
    QHash<uint, int> authorizationsByUser;
};
