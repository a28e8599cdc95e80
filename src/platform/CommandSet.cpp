#include "platform/CommandSet.h"

#include "platform/KernelInterfaces.h"

#include <QDir>
#include <QHostAddress>
#include <QMap>
#include <QtGlobal>

#include <algorithm>

#include <optional>

namespace Platform {

CommandSet CommandSet::native()
{
#ifdef Q_OS_WIN
    return windows();
#else
    return linux();
#endif
}

namespace {

std::optional<CommandSet::Kind> &chosenKind()
{
    static std::optional<CommandSet::Kind> kind;
    return kind;
}

} // namespace

CommandSet CommandSet::inUse()
{
    return chosenKind() ? CommandSet(*chosenKind()) : native();
}

void CommandSet::use(Kind kind)
{
    chosenKind() = kind;
}

Invocation CommandSet::ping(const QString &host) const
{
    if (setKind == Kind::Windows)
        return {QStringLiteral("ping.exe"), {"-n", "2", "-w", "2000", host}};
    return {QStringLiteral("ping"), {"-n", "-c", "2", "-W", "2", host}};
}

} // namespace Platform

namespace Platform {

namespace {

const QString wireguard = QStringLiteral("wireguard.exe");
const QString netshProgram = QStringLiteral("netsh");
const QString nft = QStringLiteral("nft");

QStringList netshRule(const QString &action, const QString &rule)
{
    return {"advfirewall", "firewall", action, "rule", QStringLiteral("name=") + rule};
}

QString addressSet(const QStringList &addresses)
{
    return QStringLiteral("{ ") + addresses.join(QStringLiteral(", ")) + QStringLiteral(" }");
}

// Splits addresses into the nft families "ip" and "ip6"; anything else is dropped.
QMap<QString, QStringList> byFamily(const QStringList &addresses)
{
    QMap<QString, QStringList> families;
    for (const QString &address : addresses) {
        const QHostAddress parsed(address);
        if (parsed.protocol() == QAbstractSocket::IPv4Protocol)
            families[QStringLiteral("ip")] << parsed.toString();
        else if (parsed.protocol() == QAbstractSocket::IPv6Protocol && parsed.scopeId().isEmpty())
            families[QStringLiteral("ip6")] << parsed.toString();
    }
    return families;
}

// Adding an empty table before deleting it makes the delete succeed whether or not the table
// was there, so lifting and replacing never fail on a missing table.
QString idempotentDelete(const char *table)
{
    return QStringLiteral("table inet %1\ndelete table inet %1\n").arg(QLatin1String(table));
}

bool tunnelCarries(const KillSwitchRules &rules, const KillSwitchRules::ServiceHost &host)
{
    return std::any_of(host.cbegin(), host.cend(), [&rules](const KillSwitchRules::Peer &service) {
        const QHostAddress address(service.address);
        return std::any_of(rules.tunnelRanges.cbegin(), rules.tunnelRanges.cend(),
                           [&address](const QPair<QHostAddress, int> &range) {
                               return address.isInSubnet(range);
                           });
    });
}

// The services' holes, for the hosts that reach past the tunnel: all of them while there is
// none, and those it cannot carry once it is up (the tunnel's own rule lets the others through
// its interface, and only there).
QString serviceRules(const KillSwitchRules &rules)
{
    const bool tunnel = !rules.tunnelInterface.isEmpty();
    QMap<quint16, QStringList> addressesByPort;
    for (const KillSwitchRules::ServiceHost &host : rules.services) {
        if (tunnel && tunnelCarries(rules, host))
            continue;
        for (const KillSwitchRules::Peer &service : host)
            addressesByPort[service.port] << service.address;
    }
    const QString owner =
        rules.ownerUid >= 0 ? QStringLiteral(" meta skuid %1").arg(rules.ownerUid) : QString();
    QString text;
    for (auto port = addressesByPort.cbegin(); port != addressesByPort.cend(); ++port) {
        const QMap<QString, QStringList> families = byFamily(*port);
        for (auto family = families.cbegin(); family != families.cend(); ++family)
            text += QStringLiteral("    %1 daddr %2 tcp dport %3%4 accept\n")
                        .arg(family.key(), addressSet(*family))
                        .arg(port.key())
                        .arg(owner);
    }
    return text;
}

// What passes with the local network allowed, added after every other rule. Only DNS is kept out
// of it, so that DNS goes where it did: to the resolvers while there is no tunnel, through it
// once there is.
QString localNetworkRules()
{
    const QString notTunnel =
        QStringLiteral("    oifname != \"%1\" ").arg(QLatin1String(CommandSet::tunnelName));
    QStringList ipv4;
    QStringList ipv6;
    for (const QString &range : CommandSet::localNetworkRanges())
        (range.contains(QLatin1Char(':')) ? ipv6 : ipv4) << range;
    QString text = notTunnel + QStringLiteral("udp dport 53 drop\n") + notTunnel +
                   QStringLiteral("tcp dport 53 drop\n") + notTunnel +
                   QStringLiteral("ip daddr %1 accept\n").arg(addressSet(ipv4)) + notTunnel +
                   QStringLiteral("ip6 daddr %1 accept\n").arg(addressSet(ipv6));
    // Local discovery: mDNS and SSDP, each to its group and port only.
    text += notTunnel + QStringLiteral("ip daddr 224.0.0.251 udp dport 5353 accept\n") + notTunnel +
            QStringLiteral("ip6 daddr ff02::fb udp dport 5353 accept\n") + notTunnel +
            QStringLiteral("ip daddr 239.255.255.250 udp dport 1900 accept\n") + notTunnel +
            QStringLiteral("ip6 daddr ff02::c udp dport 1900 accept\n");
    return text;
}

// One nft transaction: the old block goes and the new one is in force at once, with no moment
// in between when traffic could pass.
QString nftBlockScript(const KillSwitchRules &rules)
{
    const bool tunnel = !rules.tunnelInterface.isEmpty();
    // The link itself stays up: neighbour discovery, router solicitation, DHCP for IPv4 and 6.
    QString chain = QStringLiteral(
        "    type filter hook output priority 0; policy drop;\n"
        "    oifname \"lo\" accept\n"
        "    icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } accept\n"
        "    udp sport 68 udp dport 67 accept\n"
        "    udp sport 546 udp dport 547 accept\n");
    chain += serviceRules(rules);
    const QMap<QString, QStringList> resolvers = byFamily(tunnel ? QStringList() : rules.resolvers);
    for (auto family = resolvers.cbegin(); family != resolvers.cend(); ++family) {
        for (const char *protocol : {"udp", "tcp"})
            chain += QStringLiteral("    %1 daddr %2 %3 dport 53 accept\n")
                         .arg(family.key(), addressSet(*family), QLatin1String(protocol));
    }
    // Forwarded traffic (containers, virtual machines) leaves through the tunnel or not at all.
    QString forward = QStringLiteral("    type filter hook forward priority 0; policy drop;\n");
    if (tunnel) {
        chain += QStringLiteral("    oifname \"%1\" accept\n").arg(rules.tunnelInterface);
        forward += QStringLiteral("    oifname \"%1\" accept\n").arg(rules.tunnelInterface);
    }
    for (const KillSwitchRules::Peer &peer : rules.peers) {
        const QMap<QString, QStringList> endpoint = byFamily({peer.address});
        for (auto family = endpoint.cbegin(); family != endpoint.cend(); ++family)
            chain += QStringLiteral("    %1 daddr %2 udp dport %3 accept\n")
                         .arg(family.key(), family->first())
                         .arg(peer.port);
    }
    if (rules.localNetwork) {
        chain += localNetworkRules();
        forward += localNetworkRules();
    }
    return idempotentDelete(CommandSet::killSwitchRule) +
           QStringLiteral("table inet %1 {\n  chain output {\n%2  }\n  chain forward {\n%3  }\n}\n")
               .arg(QLatin1String(CommandSet::killSwitchRule), chain, forward);
}

} // namespace

Invocation CommandSet::installTunnel(const QString &configPath) const
{
    // Qt's paths use '/', and a Windows tool is handed the path as Windows writes it.
    if (setKind == Kind::Windows)
        return {wireguard, {"/installtunnelservice", QDir::toNativeSeparators(configPath)}};
    return {QStringLiteral("wg-quick"), {"up", configPath}};
}

Invocation CommandSet::removeTunnel(const QString &configPath) const
{
    if (setKind == Kind::Windows)
        return {wireguard, {"/uninstalltunnelservice", QLatin1String(tunnelName)}};
    return {QStringLiteral("wg-quick"), {"down", configPath}};
}

Invocation CommandSet::tunnelTransfer() const
{
    return {wgProgram(), {"show", QLatin1String(tunnelName), "transfer"}};
}

Invocation CommandSet::tunnelHandshakes() const
{
    return {wgProgram(), {"show", QLatin1String(tunnelName), "latest-handshakes"}};
}

QVector<Invocation> CommandSet::liftKillSwitch() const
{
    if (setKind == Kind::Windows)
        return {{netshProgram, netshRule("delete", QLatin1String(killSwitchRule))},
                {netshProgram, netshRule("delete", QLatin1String(killSwitchAllowRule))}};
    return {{nft, {idempotentDelete(killSwitchRule) + idempotentDelete(killSwitchAllowRule)}}};
}

Invocation CommandSet::killSwitchPresence() const
{
    if (setKind == Kind::Windows)
        return {netshProgram, netshRule("show", QLatin1String(killSwitchRule))};
    return {nft, {"list", "table", "inet", QLatin1String(killSwitchRule)}};
}

Invocation CommandSet::netsh(const QStringList &arguments)
{
    return {netshProgram, arguments};
}

const QStringList &CommandSet::localNetworkRanges()
{
    static const QStringList ranges = {"10.0.0.0/8",     "172.16.0.0/12", "192.168.0.0/16",
                                       "169.254.0.0/16", "fc00::/7",      "fe80::/10"};
    return ranges;
}

// Every address but the local network's and its discovery groups (mDNS 224.0.0.251 and ff02::fb,
// SSDP 239.255.255.250 and ff02::c). The Windows firewall lets a block rule win over any allow
// rule, so the local network passes by being left out of the block, not by a rule of its own.
const QStringList &CommandSet::windowsBlockedWithLocalNetwork()
{
    static const QStringList ranges = {"0.0.0.0-9.255.255.255",
                                       "11.0.0.0-169.253.255.255",
                                       "169.255.0.0-172.15.255.255",
                                       "172.32.0.0-192.167.255.255",
                                       "192.169.0.0-224.0.0.250",
                                       "224.0.0.252-239.255.255.249",
                                       "239.255.255.251-255.255.255.255",
                                       "::-fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
                                       "fe00::-fe7f:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
                                       "fec0::-ff02::b",
                                       "ff02::d-ff02::fa",
                                       "ff02::fc-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"};
    return ranges;
}

QVector<Invocation> CommandSet::putKillSwitch(const KillSwitchRules &rules) const
{
    if (setKind == Kind::Linux)
        return {{nft, {nftBlockScript(rules)}}};
    QStringList block = netshRule("add", QLatin1String(killSwitchRule)) +
                        QStringList{"dir=out", "action=block", "enable=yes", "profile=any"};
    if (rules.localNetwork)
        block << QStringLiteral("remoteip=") + windowsBlockedWithLocalNetwork().join(',');
    return liftKillSwitch() + QVector<Invocation>{{netshProgram, block}};
}

bool CommandSet::tunnelMayExist() const
{
    return setKind == Kind::Windows || mayHaveInterface(QLatin1String(tunnelName));
}

QVector<Invocation> CommandSet::forceTunnelRemoval() const
{
    if (setKind == Kind::Windows)
        return {};
    const QString name = QLatin1String(tunnelName);
    return {{QStringLiteral("ip"), {"link", "delete", "dev", name}},
            {QStringLiteral("resolvconf"), {"-d", name, "-f"}},
            {QStringLiteral("resolvconf"), {"-d", QStringLiteral("tun.") + name, "-f"}}};
}

} // namespace Platform
