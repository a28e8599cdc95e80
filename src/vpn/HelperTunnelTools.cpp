/*
 * Carries each privileged tunnel and firewall step to the system helper over the system bus and
 * turns its replies into TunnelTools signals. Every asynchronous call goes through whenAnswered,
 * and each handler here first passes the reply to noteOutcome, which records why a call failed in
 * problem and logs it. Firewall calls wait in firewallSteps and go out one at a time, the next
 * only after the previous reply, while removeNow and liftKillSwitchNow block on their reply
 * instead. holdsOurTunnel is set by a successful install and cleared by a removal or by a Status
 * reply saying the tunnel is down; it decides whether the helper's TunnelChanged signal is acted
 * on.
 */
#include "vpn/HelperTunnelTools.h"

#include "HelperProxy.h"
#include "types/LogCategories.h"
#include "vpn/HelperInterface.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QHostAddress>
#include <QTimer>

namespace {

// Firewall calls may wait while the member authenticates, so they get a fixed time-out, unlike
// reads, whose caller picks one.
constexpr int firewallTimeoutMs = 30000;

TunnelTools::Problem problemOf(const QString &errorName)
{
    static const QStringList missing{
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.NoServer"),
        QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
        QStringLiteral("org.freedesktop.DBus.Error.TimedOut"),
    };
    if (errorName == QLatin1String(HelperInterface::notAuthorizedError) ||
        errorName == QLatin1String("org.freedesktop.DBus.Error.AccessDenied"))
        return TunnelTools::Problem::PermissionRefused;
    if (missing.contains(errorName) ||
        errorName.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
        return TunnelTools::Problem::HelperMissing;
    return TunnelTools::Problem::None;
}

QString endpointText(const Platform::KillSwitchRules::Peer &peer)
{
    const bool ipv6 = QHostAddress(peer.address).protocol() == QAbstractSocket::IPv6Protocol;
    const QString host = ipv6 ? QStringLiteral("[%1]").arg(peer.address) : peer.address;
    return QStringLiteral("%1:%2").arg(host).arg(peer.port);
}

} // namespace

HelperTunnelTools::HelperTunnelTools(QObject *parent)
    : TunnelTools(parent)
    , proxy(new HelperProxy(QLatin1String(HelperInterface::serviceName),
                            QLatin1String(HelperInterface::objectPath),
                            QDBusConnection::systemBus(), this))
{
    // PutKillSwitch's services argument is a list of string lists; the type must be registered
    // before the bus can marshal the first such call.
    qDBusRegisterMetaType<QList<QStringList>>();
    // The helper leaves the bus when idle and is started by the next call; one that restarted
    // under a tunnel or block is worth a line for support.
    auto *watcher = new QDBusServiceWatcher(QLatin1String(HelperInterface::serviceName),
                                            QDBusConnection::systemBus(),
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [](const QString &, const QString &oldOwner, const QString &newOwner) {
                // An empty old owner means the name just appeared, an empty new one that it went;
                // both set means another process took the name.
                if (oldOwner.isEmpty())
                    qCInfo(lcHelper) << "The system helper started";
                else if (newOwner.isEmpty())
                    qCInfo(lcHelper) << "The system helper left the bus";
                else
                    qCWarning(lcHelper) << "The system helper restarted under the client";
            });
    connect(proxy, &HelperProxy::TunnelChanged, this, &HelperTunnelTools::readChangedTunnel);
}

void HelperTunnelTools::readChangedTunnel()
{
    // Another user's tunnel is none of this client's business, and reading it would ask polkit.
    if (!holdsOurTunnel)
        return;
    // Listeners hear of the change at once; the Status read that follows only decides whether this
    // client's tunnel is gone.
    emit tunnelChanged();
    whenAnswered(helper(statusTimeoutMs)->Status(), [this](const QDBusMessage &reply) {
        if (!noteOutcome("Status", reply) || reply.arguments().size() != 4)
            return;
        // holdsOurTunnel is tested again because a remove may have cleared it while the read was
        // out, so tunnelVanished comes once per lost tunnel. A failed read, or one without four
        // values, leaves it alone.
        if (holdsOurTunnel && !reply.arguments().at(0).toBool()) {
            holdsOurTunnel = false;
            emit tunnelVanished();
        }
    });
}

HelperProxy *HelperTunnelTools::helper(int timeoutMs)
{
    // The time-out is set on the one shared proxy and applies to the call made right after, so
    // every caller sets its own; -1 leaves it to the bus's default.
    proxy->setTimeout(timeoutMs);
    return proxy;
}

QDBusMessage HelperTunnelTools::answerOf(const char *method, QDBusPendingCall pending)
{
    // Blocks the calling thread until the reply or the time-out, yet still records the outcome
    // like the asynchronous calls.
    pending.waitForFinished();
    const QDBusMessage reply = pending.reply();
    noteOutcome(method, reply);
    return reply;
}

void HelperTunnelTools::whenAnswered(const QDBusPendingCall &pending,
                                     const std::function<void(const QDBusMessage &)> &handle)
{
    // A call that failed at once (no bus at all) never reports to a watcher: answer it from the
    // event loop, as any other reply is.
    if (pending.isFinished()) {
        const QDBusMessage reply = pending.reply();
        // The zero-delay shot defers the handler, so it never runs before whenAnswered has
        // returned to its caller.
        QTimer::singleShot(0, this, [reply, handle] { handle(reply); });
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, handle](QDBusPendingCallWatcher *) {
                // deleteLater rather than delete, because the watcher is still emitting this
                // signal.
                watcher->deleteLater();
                handle(watcher->reply());
            });
}

bool HelperTunnelTools::noteOutcome(const char *method, const QDBusMessage &reply)
{
    // A good reply clears any earlier problem, so problem describes the latest call noted,
    // whichever method it was.
    if (reply.type() != QDBusMessage::ErrorMessage) {
        problem = Problem::None;
        return true;
    }
    problem = problemOf(reply.errorName());
    qCDebug(lcVpn).noquote() << QStringLiteral("Helper call %1 failed:").arg(QLatin1String(method))
                             << reply.errorName() << reply.errorMessage();
    return false;
}

bool HelperTunnelTools::install(const QByteArray &configText)
{
    whenAnswered(helper(installTimeoutMs)->Install(QString::fromUtf8(configText)),
                 [this](const QDBusMessage &reply) {
                     // A failed call, or a reply without exactly two values, reports exit code -1
                     // with the bus error's text.
                     if (!noteOutcome("Install", reply) || reply.arguments().size() != 2) {
                         emit installFinished(-1, reply.errorMessage());
                         return;
                     }
                     const int exitCode = reply.arguments().at(0).toInt();
                     // Only exit code 0 marks the helper's tunnel as this client's.
                     holdsOurTunnel = exitCode == 0;
                     emit installFinished(exitCode, reply.arguments().at(1).toString());
                 });
    // Returns true at once: the result comes later by installFinished.
    return true;
}

void HelperTunnelTools::remove()
{
    // Cleared before the call, so a TunnelChanged the removal itself brings is not taken as ours.
    holdsOurTunnel = false;
    whenAnswered(helper(-1)->Remove(), [this](const QDBusMessage &reply) {
        emit removalFinished(noteOutcome("Remove", reply));
    });
}

bool HelperTunnelTools::removeNow(int timeoutMs)
{
    holdsOurTunnel = false;
    return answerOf("Remove", helper(timeoutMs)->Remove()).type() == QDBusMessage::ReplyMessage;
}

// The helper reads the tunnel's counters and handshake together; each reading takes its part.
void HelperTunnelTools::readStatus(int timeoutMs,
                                   const std::function<void(bool up, const QVariantList &)> &take)
{
    whenAnswered(helper(timeoutMs)->Status(), [this, take](const QDBusMessage &reply) {
        // An error or a reply without its four values counts as down; take still gets the
        // arguments, so it may index them only when up.
        const bool answered = noteOutcome("Status", reply) && reply.arguments().size() == 4;
        take(answered && reply.arguments().at(0).toBool(), reply.arguments());
    });
}

void HelperTunnelTools::readTransfer(int timeoutMs)
{
    readStatus(timeoutMs, [this](bool up, const QVariantList &status) {
        WireGuardReadings::TransferTotals totals;
        // When down, the default-constructed totals are sent.
        if (up)
            totals = {status.at(1).toULongLong(), status.at(2).toULongLong(), true};
        emit transferRead(totals);
    });
}

void HelperTunnelTools::readHandshakes(int timeoutMs)
{
    readStatus(timeoutMs, [this](bool up, const QVariantList &status) {
        // -1 stands for no reading, whether the tunnel is down or the call failed.
        emit handshakesRead(up ? status.at(3).toLongLong() : -1);
    });
}

void HelperTunnelTools::putKillSwitch(const Platform::KillSwitchRules &rules)
{
    // Each service host keeps its own list of endpoint texts; the peers go as one flat list.
    QList<QStringList> services;
    for (const Platform::KillSwitchRules::ServiceHost &host : rules.services) {
        services.append(QStringList());
        for (const Platform::KillSwitchRules::Peer &service : host)
            services.last() << endpointText(service);
    }
    QStringList endpoints;
    for (const Platform::KillSwitchRules::Peer &peer : rules.peers)
        endpoints << endpointText(peer);
    // Only whether a tunnel interface is named reaches the helper, not its name.
    const bool tunnel = !rules.tunnelInterface.isEmpty();
    const bool localNetwork = rules.localNetwork;
    // The helper takes the owner from the bus, never from the call.
    queueFirewallStep({"PutKillSwitch",
                       [this, services, tunnel, localNetwork, endpoints] {
                           return helper(firewallTimeoutMs)
                               ->PutKillSwitch(services, tunnel, localNetwork, endpoints);
                       },
                       &TunnelTools::killSwitchPut});
}

void HelperTunnelTools::liftKillSwitch()
{
    queueFirewallStep({"LiftKillSwitch",
                       [this] { return helper(firewallTimeoutMs)->LiftKillSwitch(); },
                       &TunnelTools::killSwitchLifted});
}

void HelperTunnelTools::queueFirewallStep(const FirewallStep &step)
{
    firewallSteps.append(step);
    runNextFirewallStep();
}

void HelperTunnelTools::runNextFirewallStep()
{
    // Returns while a call is out; that call's handler comes back here, which drains the queue in
    // order.
    if (firewallCallInFlight || firewallSteps.isEmpty())
        return;
    const FirewallStep step = firewallSteps.takeFirst();
    // step.call() sends the call, and its pending handle marks the queue busy.
    firewallCallInFlight = step.call();
    whenAnswered(*firewallCallInFlight, [this, step](const QDBusMessage &reply) {
        // Reset before emitting, so a step queued by a slot of the answer signal is sent at once,
        // and the runNextFirewallStep below finds that call in flight or the next waiting step.
        firewallCallInFlight.reset();
        // The member pointer picks killSwitchPut or killSwitchLifted, emitted with whether the
        // call succeeded.
        emit(this->*step.answer)(noteOutcome(step.method, reply));
        runNextFirewallStep();
    });
}

bool HelperTunnelTools::liftKillSwitchNow(int timeoutMs)
{
    // Steps not sent yet are moot; one under way is waited for, or its block would follow this
    // lift.
    firewallSteps.clear();
    if (firewallCallInFlight)
        firewallCallInFlight->waitForFinished();
    // Sent straight, outside the queue; true only for a proper reply within timeoutMs.
    return answerOf("LiftKillSwitch", helper(timeoutMs)->LiftKillSwitch()).type() ==
           QDBusMessage::ReplyMessage;
}
