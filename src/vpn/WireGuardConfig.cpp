#include "vpn/WireGuardConfig.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace {

// Far above any real configuration; a text this long is not one.
constexpr int maximumTextSize = 64 * 1024;

enum class Section { None, Interface, Peer };

bool isKey(const QString &value)
{
    // 32 bytes in Base64: 43 characters, the last of which carries only four bits, and one '='.
    static const QRegularExpression key(QStringLiteral("^[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=$"));
    return key.match(value).hasMatch();
}

bool isNumber(const QString &value, int lowest, int highest)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(value).hasMatch())
        return false;
    const int number = value.toInt();
    return number >= lowest && number <= highest;
}

bool isNumberOrOff(const QString &value)
{
    return value == QLatin1String("off") || isNumber(value, 0, 65535);
}

// An IPv4 address in dotted decimal, four parts without leading zeros: the tools read
// "0177.1" or "2130706433" as 127.0.0.1, and the checks below must see what they see.
bool isDottedDecimal(const QString &value)
{
    static const QRegularExpression dotted(
        QStringLiteral("^((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}"
                       "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$"));
    return dotted.match(value).hasMatch();
}

// A plain address: no scope suffix, no brackets, nothing around it, and IPv4 (also within
// IPv6) only in dotted decimal.
bool isIpAddress(const QString &value)
{
    static const QRegularExpression ipv6(QStringLiteral("^[0-9A-Fa-f:]*:[0-9A-Fa-f:.]*$"));
    if (ipv6.match(value).hasMatch()) {
        const QString tail = value.mid(value.lastIndexOf(QLatin1Char(':')) + 1);
        if (tail.contains(QLatin1Char('.')) && !isDottedDecimal(tail))
            return false;
        return QHostAddress(value).protocol() == QAbstractSocket::IPv6Protocol;
    }
    return isDottedDecimal(value);
}

// The ranges that belong to this machine and its link, never to a tunnel or a peer, in IPv6's
// space, IPv4 as mapped: loopback, link-local, multicast and the unspecified address. IPv6's
// link-local range is taken with the reserved block it lies in (fe00::/8, never routed).
struct Range {
    Q_IPV6ADDR base;
    int length;
};

Q_IPV6ADDR inIpv6Space(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return address.toIPv6Address();
    return QHostAddress(QStringLiteral("::ffff:") + address.toString()).toIPv6Address();
}

int inIpv6Length(const QHostAddress &address, int length)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? length : 96 + length;
}

const QVector<Range> &localRanges()
{
    static const QVector<Range> ranges = [] {
        QVector<Range> list;
        for (const auto &[text, length] : {std::pair{"127.0.0.0", 8},
                                           {"169.254.0.0", 16},
                                           {"224.0.0.0", 4},
                                           {"0.0.0.0", 32},
                                           {"::1", 128},
                                           {"::", 128},
                                           {"fe00::", 8},
                                           {"ff00::", 8}}) {
            const QHostAddress address{QLatin1String(text)};
            list.append({inIpv6Space(address), inIpv6Length(address, length)});
        }
        return list;
    }();
    return ranges;
}

bool samePrefix(const Q_IPV6ADDR &a, const Q_IPV6ADDR &b, int length)
{
    for (int bit = 0; bit < length; ++bit) {
        const int mask = 0x80 >> (bit % 8);
        if ((a[bit / 8] & mask) != (b[bit / 8] & mask))
            return false;
    }
    return true;
}

// Two ranges overlap when the shorter one holds the other's base.
bool overlapsLocalRange(const QHostAddress &address, int length)
{
    const Q_IPV6ADDR base = inIpv6Space(address);
    const int fullLength = inIpv6Length(address, length);
    for (const Range &range : localRanges()) {
        if (samePrefix(base, range.base, qMin(fullLength, range.length)))
            return true;
    }
    return false;
}

bool isHostName(const QString &value)
{
    static const QRegularExpression name(QStringLiteral(
        "^(?=.{1,253}$)[A-Za-z0-9]([A-Za-z0-9-]{0,62})(\\.[A-Za-z0-9-]{1,63})*\\.?$"));
    return name.match(value).hasMatch();
}

// A name a public service could have: at least two labels, the last a top-level domain (which
// starts with a letter, so that "0x7f.1" is not read as an address), and not localhost.
bool isPublicHostName(const QString &value)
{
    if (!isHostName(value))
        return false;
    QString name = value.toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    const int lastDot = name.lastIndexOf(QLatin1Char('.'));
    if (lastDot < 0 || !name.at(lastDot + 1).isLetter())
        return false;
    return name.mid(lastDot + 1) != QLatin1String("localhost");
}

enum class DefaultRoute { Allowed, Refused };

// An address with an optional prefix length that fits its family, and no part of the
// machine's or the link's own ranges. A peer may carry every address (a prefix of 0): wg-quick
// routes that through a table of its own, below the machine's local and link routes.
bool isNetwork(const QString &value, DefaultRoute defaultRoute)
{
    const int slash = value.indexOf(QLatin1Char('/'));
    const QString address = slash < 0 ? value : value.left(slash);
    if (!isIpAddress(address))
        return false;
    const QHostAddress parsed(address);
    const int longest = parsed.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32;
    if (slash >= 0 && !isNumber(value.mid(slash + 1), 0, longest))
        return false;
    const int length = slash < 0 ? longest : value.mid(slash + 1).toInt();
    if (length == 0 && defaultRoute == DefaultRoute::Allowed)
        return true;
    return !overlapsLocalRange(parsed, length);
}

bool isResolverOrSearchDomain(const QString &value)
{
    return isIpAddress(value) || isHostName(value);
}

// Whether the tunnel carries traffic to this address: a resolver outside every peer's range
// would be asked in clear beside the tunnel.
bool isInsideTheTunnel(const QHostAddress &address, const QVector<QPair<QHostAddress, int>> &ranges)
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [&address](const auto &range) { return address.isInSubnet(range); });
}

bool isListOf(const QString &value, const std::function<bool(const QString &)> &isItem)
{
    const QStringList items = value.split(QLatin1Char(','));
    for (const QString &item : items) {
        if (!isItem(item.trimmed()))
            return false;
    }
    return true;
}

// host:port, [IPv6]:port.
bool parseEndpoint(const QString &value, WireGuardConfig::Endpoint *endpoint)
{
    QString host;
    QString port;
    if (value.startsWith(QLatin1Char('['))) {
        const int close = value.indexOf(QStringLiteral("]:"));
        if (close < 0)
            return false;
        host = value.mid(1, close - 1);
        port = value.mid(close + 2);
        if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol || !isIpAddress(host))
            return false;
    } else {
        const int colon = value.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return false;
        host = value.left(colon);
        port = value.mid(colon + 1);
        if (host.contains(QLatin1Char(':')) || !isResolverOrSearchDomain(host))
            return false;
    }
    if (!isNumber(port, 1, 65535))
        return false;
    endpoint->host = host;
    endpoint->port = quint16(port.toUInt());
    return true;
}

// A range as checked by isNetwork; an address alone is a range of that one address.
QPair<QHostAddress, int> subnetOf(const QString &range)
{
    if (range.contains(QLatin1Char('/')))
        return QHostAddress::parseSubnet(range);
    const QHostAddress address(range);
    return {address, address.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
}

// Where a peer may be: a public-looking name, or an address outside this machine's and its
// link's own ranges. Root's tunnel would send to whatever listens on loopback otherwise.
bool isPeerEndpoint(const QString &value)
{
    WireGuardConfig::Endpoint endpoint;
    if (!parseEndpoint(value, &endpoint))
        return false;
    if (!isIpAddress(endpoint.host))
        return isPublicHostName(endpoint.host);
    const QHostAddress address(endpoint.host);
    return !overlapsLocalRange(address,
                               address.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32);
}

using ValueCheck = std::function<bool(const QString &)>;

const QHash<QString, ValueCheck> &interfaceKeys()
{
    static const QHash<QString, ValueCheck> keys{
        {QStringLiteral("PrivateKey"), isKey},
        {QStringLiteral("Address"),
         [](const QString &v) {
             return isListOf(
                 v, [](const QString &item) { return isNetwork(item, DefaultRoute::Refused); });
         }},
        {QStringLiteral("DNS"),
         [](const QString &v) { return isListOf(v, isResolverOrSearchDomain); }},
        {QStringLiteral("MTU"), [](const QString &v) { return isNumber(v, 576, 65535); }},
        // Read, then left out of what is written (fileText).
        {QStringLiteral("ListenPort"), [](const QString &v) { return isNumber(v, 1024, 65535); }},
    };
    return keys;
}

const QHash<QString, ValueCheck> &peerKeys()
{
    static const QHash<QString, ValueCheck> keys{
        {QStringLiteral("PublicKey"), isKey},
        {QStringLiteral("PresharedKey"), isKey},
        {QStringLiteral("AllowedIPs"),
         [](const QString &v) {
             return isListOf(
                 v, [](const QString &item) { return isNetwork(item, DefaultRoute::Allowed); });
         }},
        {QStringLiteral("Endpoint"), isPeerEndpoint},
        {QStringLiteral("PersistentKeepalive"), isNumberOrOff},
    };
    return keys;
}

// Keys wg-quick acts on itself: each would run a command as root or change routing or files.
// FwMark is among them: wg-quick takes the mark as the number of the routing table it fills.
bool isForbidden(const QString &key)
{
    static const QStringList forbidden{"PreUp",      "PostUp", "PreDown", "PostDown",
                                       "SaveConfig", "Table",  "FwMark"};
    return forbidden.contains(key, Qt::CaseInsensitive);
}

// wg-quick trims keys and values of ASCII blanks only and wg drops every blank of a line:
// a character beyond ASCII (a no-break space) would be read one way here and another there.
bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7e)
            return false;
    }
    return true;
}

bool hasControlCharacter(const QString &line)
{
    for (const QChar c : line) {
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace

WireGuardConfig WireGuardConfig::read(const QByteArray &text)
{
    WireGuardConfig config;
    config.original = text;
    auto refuse = [&config](const QString &reason) {
        config.refusalReason = reason;
        config.peerEndpoints.clear();
        config.peerRanges.clear();
        return config;
    };
    if (text.size() > maximumTextSize)
        return refuse(QStringLiteral("the text is too long"));
    // Decoding would end the text at a NUL: what follows it would never be looked at.
    if (text.contains('\0'))
        return refuse(QStringLiteral("the text holds a NUL"));

    Section section = Section::None;
    bool interfaceSeen = false;
    bool privateKeySeen = false;
    int peers = 0;
    bool publicKeySeen = false;
    // The resolvers named, with the line naming each: checked once every peer's range is known.
    QVector<QPair<QString, QHostAddress>> resolvers;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (int index = 0; index < lines.size(); ++index) {
        const QString lineNumber = QString::number(index + 1);
        QString line = lines.at(index);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (hasControlCharacter(line))
            return refuse(QStringLiteral("line %1 holds a control character").arg(lineNumber));
        const QString beforeComment = line.left(line.indexOf(QLatin1Char('#')));
        if (!isAscii(beforeComment))
            return refuse(QStringLiteral("line %1 holds a character beyond ASCII").arg(lineNumber));
        const QString content = beforeComment.trimmed();
        if (content.isEmpty())
            continue;

        if (content.startsWith(QLatin1Char('['))) {
            if (section == Section::Peer && !publicKeySeen)
                return refuse(QStringLiteral("a peer has no public key"));
            if (content == QLatin1String("[Interface]")) {
                if (interfaceSeen)
                    return refuse(
                        QStringLiteral("line %1 opens a second interface").arg(lineNumber));
                interfaceSeen = true;
                section = Section::Interface;
            } else if (content == QLatin1String("[Peer]")) {
                section = Section::Peer;
                publicKeySeen = false;
                ++peers;
            } else {
                return refuse(QStringLiteral("line %1 opens an unknown section").arg(lineNumber));
            }
            continue;
        }

        const int equals = content.indexOf(QLatin1Char('='));
        if (equals < 0)
            return refuse(QStringLiteral("line %1 is not a key and a value").arg(lineNumber));
        const QString key = content.left(equals).trimmed();
        const QString value = content.mid(equals + 1).trimmed();
        if (isForbidden(key))
            return refuse(QStringLiteral("line %1 carries %2").arg(lineNumber, key));
        if (section == Section::None)
            return refuse(QStringLiteral("line %1 stands outside a section").arg(lineNumber));
        const QHash<QString, ValueCheck> &known =
            section == Section::Interface ? interfaceKeys() : peerKeys();
        const auto check = known.constFind(key);
        if (check == known.constEnd())
            return refuse(QStringLiteral("line %1 carries an unknown key").arg(lineNumber));
        if (!(*check)(value))
            return refuse(QStringLiteral("line %1 has an invalid %2").arg(lineNumber, key));

        if (key == QLatin1String("PrivateKey"))
            privateKeySeen = true;
        if (key == QLatin1String("PublicKey"))
            publicKeySeen = true;
        if (key == QLatin1String("AllowedIPs")) {
            for (const QString &range : value.split(QLatin1Char(',')))
                config.peerRanges.append(subnetOf(range.trimmed()));
        }
        if (key == QLatin1String("DNS")) {
            for (const QString &item : value.split(QLatin1Char(','))) {
                if (isIpAddress(item.trimmed()))
                    resolvers.append({lineNumber, QHostAddress(item.trimmed())});
            }
        }
        if (key == QLatin1String("Endpoint")) {
            Endpoint endpoint;
            parseEndpoint(value, &endpoint);
            config.peerEndpoints.append(endpoint);
        }
    }
    if (section == Section::Peer && !publicKeySeen)
        return refuse(QStringLiteral("a peer has no public key"));
    if (!privateKeySeen)
        return refuse(QStringLiteral("the interface has no private key"));
    if (peers == 0)
        return refuse(QStringLiteral("there is no peer"));
    for (const auto &[lineNumber, resolver] : qAsConst(resolvers)) {
        if (!isInsideTheTunnel(resolver, config.peerRanges))
            return refuse(QStringLiteral("line %1 has a DNS outside the tunnel").arg(lineNumber));
    }
    return config;
}

bool WireGuardConfig::readEndpoint(const QString &text, Endpoint *endpoint)
{
    return parseEndpoint(text, endpoint);
}

// Every MTU line, however indented or spaced, and its line end, become the one MTU written. A
// listen port is left out: root binds a port of its own choosing, never one the service names
// (a well-known one such as 5353 or 1900 would be taken from the machine's own services).
QByteArray WireGuardConfig::fileText() const
{
    QStringList written;
    for (const QString &line : QString::fromUtf8(original).split(QLatin1Char('\n'))) {
        const QString content = line.left(line.indexOf(QLatin1Char('#')));
        const QString key = content.left(content.indexOf(QLatin1Char('='))).trimmed();
        if (key == QLatin1String("ListenPort"))
            continue;
        written.append(key == QLatin1String("MTU") ? QStringLiteral("MTU = 1420") : line);
    }
    return written.join(QLatin1Char('\n')).toUtf8();
}
