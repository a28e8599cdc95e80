#include "helper/HelperService.h"

#include "HelperAdaptor.h"

#include "helper/PolkitAuthority.h"
#include "platform/Resolvers.h"
#include "types/LogCategories.h"
#include "vpn/HelperInterface.h"
#include "vpn/LocalTunnelTools.h"
#include "vpn/WireGuardConfig.h"
#include "vpn/WireGuardReadings.h"

#include <QCoreApplication>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QHostAddress>
#include <QTimer>

namespace {

constexpr int toolTimeoutMs = 10000;
// The bus answers who a caller is at once; this only bounds a bus in trouble.
constexpr int callerLookupTimeoutMs = 5000;
// The configuration reader's own limit; checked first, before anyone is asked anything.
constexpr int maximumConfigurationSize = 64 * 1024;
// Far more than two service hosts and a tunnel's peers ever resolve to.
constexpr int maximumAddresses = 64;
constexpr int maximumServiceHosts = 16;
// "[IPv6 with an IPv4 tail]:port" is 53 characters.
constexpr int maximumEntrySize = 64;

bool isPlainAddress(const QString &text)
{
    return !QHostAddress(text).isNull() && !text.contains(QLatin1Char('%'));
}

bool entriesAreBounded(const QStringList &entries)
{
    return std::all_of(entries.cbegin(), entries.cend(),
                       [](const QString &entry) { return entry.size() <= maximumEntrySize; });
}

bool killSwitchArgumentsAreBounded(const QList<QStringList> &services,
                                   const QStringList &peerEndpoints)
{
    if (services.size() > maximumServiceHosts || peerEndpoints.size() > maximumAddresses ||
        !entriesAreBounded(peerEndpoints))
        return false;
    int addresses = 0;
    for (const QStringList &host : services) {
        addresses += host.size();
        if (addresses > maximumAddresses || !entriesAreBounded(host))
            return false;
    }
    return true;
}

// address:port texts as the firewall's rules; false when one is anything else.
bool readAddresses(const QStringList &texts, QVector<Platform::KillSwitchRules::Peer> *list)
{
    for (const QString &text : texts) {
        WireGuardConfig::Endpoint endpoint;
        if (!WireGuardConfig::readEndpoint(text, &endpoint) || !isPlainAddress(endpoint.host))
            return false;
        list->append({endpoint.host, endpoint.port});
    }
    return true;
}

} // namespace

HelperService::HelperService(const QDBusConnection &bus, const QString &runtimeDirectory,
                             int idleExitMs, int watchIntervalMs, QObject *parent)
    : QObject(parent)
    , bus(bus)
    , authority(new PolkitAuthority(bus, this))
    , tools(new LocalTunnelTools(Platform::CommandSet::linux(),
                                 runtimeDirectory + QStringLiteral("/") +
                                     QLatin1String(Platform::CommandSet::tunnelName) +
                                     QStringLiteral(".conf"),
                                 this))
    , idleTimer(new QTimer(this))
    , watchTimer(new QTimer(this))
    , record(runtimeDirectory + QStringLiteral("/owner"))
{
    qDBusRegisterMetaType<QList<QStringList>>();
    new HelperAdaptor(this);
    tools->setToolTimeout(toolTimeoutMs);
    // Before the first call: what an earlier helper left in force stays whose it was.
    record.load(tools->tunnelPresent(), tools->killSwitchPresentNow(toolTimeoutMs));
    tools->recallInstalledTunnel();
    connect(tools, &TunnelTools::installFinished, this,
            [this](int exitCode, const QString &errorText) {
                // The install removed any earlier tunnel first.
                const bool up = exitCode == 0;
                if (pendingInstalls.isEmpty()) {
                    record.set(up, record.block(), record.owner());
                    watchTunnel(up);
                    return;
                }
                const auto [call, uid] = pendingInstalls.takeFirst();
                record.set(up, record.block(), up ? uid : record.owner());
                watchTunnel(up);
                reply(call, {exitCode, errorText});
            });
    connect(tools, &TunnelTools::removalFinished, this, [this](bool removed) {
        record.set(!removed, record.block(), record.owner());
        watchTunnel(!removed);
        if (pendingRemovals.isEmpty())
            return;
        const QDBusMessage call = pendingRemovals.takeFirst();
        if (removed)
            reply(call);
        else
            replyError(call, HelperInterface::failedError,
                       QStringLiteral("The tunnel could not be removed"));
    });
    idleTimer->setSingleShot(true);
    idleTimer->setInterval(idleExitMs);
    connect(idleTimer, &QTimer::timeout, this, &HelperService::exitWhenIdle);
    idleTimer->start();

    // The next look is set once the last is answered: a slow tool never has two looks waiting.
    watchTimer->setSingleShot(true);
    watchTimer->setInterval(watchIntervalMs);
    connect(watchTimer, &QTimer::timeout, this, [this] { tools->readHandshakes(toolTimeoutMs); });
    connect(tools, &TunnelTools::handshakesRead, this, &HelperService::tunnelLooked);
    connect(tools, &LocalTunnelTools::statusRead, this, &HelperService::statusRead);
    watchTunnel(record.tunnel());
}

void HelperService::statusRead(const WireGuardReadings::TransferTotals &totals, qint64 latest)
{
    for (const QDBusMessage &call : std::exchange(pendingStatus, {})) {
        if (!totals.valid)
            replyError(call, HelperInterface::failedError,
                       QStringLiteral("The tunnel's counters could not be read"));
        else
            reply(call,
                  {true, qulonglong(totals.received), qulonglong(totals.sent), qlonglong(latest)});
    }
}

void HelperService::watchTunnel(bool held)
{
    tunnelAnswers = held;
    latestHandshake = -1;
    missedLooks = 0;
    if (held)
        watchTimer->start();
    else
        watchTimer->stop();
    tellTunnelChanged();
}

void HelperService::tunnelLooked(qint64 latest)
{
    // A look answered while the tunnel is being replaced or removed says nothing of it.
    if (!record.tunnel() || !tunnelAnswers || !pendingInstalls.isEmpty() ||
        !pendingRemovals.isEmpty())
        return;
    if (latest < 0 && ++missedLooks < missedLooksForGone) {
        watchTimer->start();
        return;
    }
    if (latest < 0) {
        // Kept in the record: the owner's removal still takes down what is left (its file, its
        // resolver entries).
        qCWarning(lcHelper) << "The tunnel is gone from under the helper: its tool no longer "
                               "finds it";
        tunnelAnswers = false;
        tellTunnelChanged();
        return;
    }
    missedLooks = 0;
    watchTimer->start();
    if (latest == latestHandshake)
        return;
    const bool first = latestHandshake < 0;
    latestHandshake = latest;
    if (!first || latest > 0)
        tellTunnelChanged();
}

void HelperService::tellTunnelChanged()
{
    ++tunnelRevision;
    emit TunnelChanged();
}

void HelperService::authorizeThen(Access access, const Work &work)
{
    const QDBusMessage call = message();
    setDelayedReply(true);
    QDBusMessage lookup = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
    lookup << call.service();
    ++callsInFlight;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(lookup, callerLookupTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, call, access, work](QDBusPendingCallWatcher *) {
                watcher->deleteLater();
                --callsInFlight;
                const QDBusPendingReply<uint> caller = *watcher;
                if (caller.isError())
                    return refuse(call, HelperInterface::notAuthorizedError,
                                  QStringLiteral("The caller is unknown"));
                const uint uid = caller.value();
                // The owner reading their own tunnel was authorised when they installed it: the
                // client polls without a polkit check each time.
                if (access == Access::Read && record.tunnel() && record.owner() == uid)
                    return work(call, uid);
                if (authorizationsByUser.value(uid) >= maximumAuthorizationsPerUser)
                    return refuse(call, HelperInterface::busyError,
                                  QStringLiteral("Too many calls wait for authorization"));
                authorize(call, uid, access, actionFor(access, uid), work);
            });
}

// Polkit may take as long as a member needs to type a password; meanwhile another user may put
// or lift a block. What the call needs is decided again on the answer, and asked for again if
// it changed: the administrator's action covers every other.
void HelperService::authorize(const QDBusMessage &call, uint uid, Access access, const char *action,
                              const Work &work)
{
    const auto interaction = access == Access::Read ? PolkitAuthority::Interaction::None
                                                    : PolkitAuthority::Interaction::Allowed;
    ++callsInFlight;
    ++authorizationsByUser[uid];
    authority->check(call.service(), QLatin1String(action), interaction,
                     [this, call, uid, access, action, work](bool authorized) {
                         --callsInFlight;
                         if (--authorizationsByUser[uid] == 0)
                             authorizationsByUser.remove(uid);
                         if (!authorized)
                             return refuse(call, HelperInterface::notAuthorizedError,
                                           QStringLiteral("Not authorized to manage the tunnel"));
                         const char *needed = actionFor(access, uid);
                         if (qstrcmp(action, HelperInterface::manageOthersAction) != 0 &&
                             qstrcmp(action, needed) != 0)
                             return authorize(call, uid, access, needed, work);
                         work(call, uid);
                     });
}

const char *HelperService::actionFor(Access access, uint uid) const
{
    if (record.belongsToSomeoneElse(uid))
        return HelperInterface::manageOthersAction;
    return access == Access::Lift ? HelperInterface::liftAction : HelperInterface::polkitAction;
}

void HelperService::reply(const QDBusMessage &call, const QVariantList &values)
{
    bus.send(call.createReply(values));
    idleTimer->start();
}

void HelperService::replyError(const QDBusMessage &call, const char *error, const QString &text)
{
    bus.send(call.createErrorReply(QLatin1String(error), text));
    idleTimer->start();
}

void HelperService::refuse(const QDBusMessage &call, const char *error, const QString &text)
{
    bus.send(call.createErrorReply(QLatin1String(error), text));
}

void HelperService::setToolDeadline(int milliseconds)
{
    tools->setRunDeadline(milliseconds);
}

void HelperService::refuseInvalid(const QString &text)
{
    sendErrorReply(QLatin1String(HelperInterface::invalidArgumentsError), text);
}

int HelperService::Install(const QString &configuration, QString &errorText)
{
    errorText.clear();
    if (configuration.size() > maximumConfigurationSize) {
        refuseInvalid(QStringLiteral("Configuration refused: the text is too long"));
        return 0;
    }
    authorizeThen(Access::Manage, [this, configuration](const QDBusMessage &call, uint uid) {
        // The client reads it too; the helper never trusts that it did.
        const WireGuardConfig config = WireGuardConfig::read(configuration.toUtf8());
        if (!config.isValid()) {
            qCWarning(lcHelper).noquote() << "WireGuard configuration refused:" << config.refusal();
            return replyError(call, HelperInterface::invalidArgumentsError,
                              QStringLiteral("Configuration refused: ") + config.refusal());
        }
        pendingInstalls.append({call, uid});
        // The tunnel being replaced is no longer looked at: its end is the install's doing.
        watchTimer->stop();
        if (!tools->install(config.fileText())) {
            pendingInstalls.removeLast();
            if (record.tunnel() && tunnelAnswers)
                watchTimer->start();
            reply(call, {-1, QStringLiteral("The configuration could not be written")});
        }
    });
    return 0;
}

void HelperService::Remove()
{
    authorizeThen(Access::Manage, [this](const QDBusMessage &call, uint) {
        pendingRemovals.append(call);
        watchTimer->stop();
        tools->remove();
    });
}

bool HelperService::Status(qulonglong &, qulonglong &, qlonglong &)
{
    authorizeThen(Access::Read, [this](const QDBusMessage &call, uint) {
        if (!record.tunnel() || !tunnelAnswers)
            return reply(call, {false, qulonglong(0), qulonglong(0), qlonglong(-1)});
        // Read without waiting: a slow tool holds no other call.
        pendingStatus.append(call);
        tools->readStatus(toolTimeoutMs);
    });
    return false;
}

void HelperService::PutKillSwitch(const QList<QStringList> &services, bool tunnel,
                                  bool localNetwork, const QStringList &peerEndpoints)
{
    if (!killSwitchArgumentsAreBounded(services, peerEndpoints))
        return refuseInvalid(QStringLiteral("Too many addresses, or an address too long"));
    Platform::KillSwitchRules rules;
    for (const QStringList &host : services) {
        rules.services.append(Platform::KillSwitchRules::ServiceHost());
        if (!readAddresses(host, &rules.services.last()))
            return refuseInvalid(QStringLiteral("Not an address and port: ") + host.join(' '));
    }
    if (!readAddresses(peerEndpoints, &rules.peers))
        return refuseInvalid(QStringLiteral("Not an address and port: ") + peerEndpoints.join(' '));
    if (tunnel)
        rules.tunnelInterface = QLatin1String(Platform::CommandSet::tunnelName);
    rules.localNetwork = localNetwork;
    authorizeThen(Access::Manage, [this, rules](const QDBusMessage &call, uint uid) mutable {
        // The services are open to the user who asked, as the bus knows them.
        rules.ownerUid = int(uid);
        rules.resolvers = Platform::configuredResolvers();
        // A block that could not be put leaves the one before it in force (one transaction).
        if (!tools->putKillSwitchNow(rules))
            return replyError(call, HelperInterface::failedError,
                              QStringLiteral("The firewall refused the block"));
        record.set(record.tunnel(), true, uid);
        reply(call);
    });
}

void HelperService::LiftKillSwitch()
{
    authorizeThen(Access::Lift, [this](const QDBusMessage &call, uint) {
        if (!tools->liftKillSwitchNow(toolTimeoutMs))
            return replyError(call, HelperInterface::failedError,
                              QStringLiteral("The firewall refused to lift the block"));
        record.set(record.tunnel(), false, record.owner());
        reply(call);
    });
}

// With no tunnel and no block there is nothing to keep: the bus starts the helper again when
// it is next needed. A client that vanished leaves both as they are (fail closed).
void HelperService::exitWhenIdle()
{
    if (record.holdsAnything() || callsInFlight > 0 || !pendingInstalls.isEmpty() ||
        !pendingRemovals.isEmpty()) {
        idleTimer->start();
        return;
    }
    // The name goes first: a call from now on starts a new helper instead of reaching this one.
    bus.unregisterService(QLatin1String(HelperInterface::serviceName));
    QCoreApplication::quit();
}
