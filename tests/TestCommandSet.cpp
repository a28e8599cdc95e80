/*
 * Checks the firewall commands and resolver list that the Platform layer builds. The Linux tests
 * pass rule sets built from tunnelRules to CommandSet::linux().putKillSwitch and search the single
 * nft script it returns for exact rule lines, and for their order between the output and forward
 * chains. The Windows test reads windowsBlockedWithLocalNetwork as sorted ranges of 128-bit
 * numbers and works out which addresses the ranges leave unblocked. One test feeds the scripts to
 * a real nft in check mode when run as root. The last test reads temporary resolv.conf-style files
 * through configuredResolvers.
 */
#include "platform/CommandSet.h"
#include "platform/Resolvers.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Three services: the first has an IPv4 and an IPv6 endpoint on 443, the second only an
// unparseable address, the third one IPv4 endpoint on 8000. The tests expect ownerUid to show up
// as "meta skuid 1000" on service rules, and each peer to show up as a UDP accept to its port.
Platform::KillSwitchRules tunnelRules()
{
    Platform::KillSwitchRules rules;
    rules.services = {{{"192.0.2.10", 443}, {"2001:db8::10", 443}},
                      {{"not an address", 443}},
                      {{"192.0.2.11", 8000}}};
    rules.ownerUid = 1000;
    rules.resolvers = QStringList{"192.0.2.53", "2001:db8::53"};
    rules.tunnelInterface = "vpn_wg0";
    rules.peers = {{"198.51.100.7", 51820}, {"2001:db8::7", 443}};
    return rules;
}

// Takes the rules by value and returns the changed copy, so it can wrap a temporary inside the nft
// check list.
Platform::KillSwitchRules withLocalNetwork(Platform::KillSwitchRules rules)
{
    rules.localNetwork = true;
    return rules;
}

// The QFile closes when it goes out of scope, so the text is written out before the returned path
// is read.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return file.fileName();
}

} // namespace

// The Linux kill switch as nft reads it, and the resolvers it lets DNS reach.
class TestCommandSet : public QObject {
    Q_OBJECT

private slots:
    void linuxTunnelRules();
    void linuxBlockWithoutTunnel();
    // Supplies the rows that the slot of the same name without _data runs once each.
    void servicesTheTunnelCarriesGoThroughItAlone_data();
    void servicesTheTunnelCarriesGoThroughItAlone();
    void linuxLocalNetworkComesLastAndKeepsDnsOut();
    void windowsBlockLeavesOutExactlyTheLocalNetwork();
    void realNftAcceptsTheScripts();
    void resolversFromTheConfiguredFiles();
};

void TestCommandSet::linuxTunnelRules()
{
    // The whole kill switch is expected as one nft call, with the full script as its only
    // argument.
    const QVector<Platform::Invocation> put =
        Platform::CommandSet::linux().putKillSwitch(tunnelRules());
    QCOMPARE(put.size(), 1);
    QCOMPARE(put.first().program, QStringLiteral("nft"));
    QCOMPARE(put.first().arguments.size(), 1);
    const QString script = put.first().arguments.first();
    // The script first names the table and then deletes it, so the delete has a table to remove
    // even on the first run, and the rebuild starts empty.
    QVERIFY2(script.startsWith("table inet VPNKillSwitch\ndelete table inet VPNKillSwitch\n"),
             qPrintable(script));
    for (const char *line :
         {"type filter hook output priority 0; policy drop;", "oifname \"lo\" accept",
          "icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } accept",
          "udp sport 68 udp dport 67 accept", "udp sport 546 udp dport 547 accept",
          "ip daddr { 192.0.2.10 } tcp dport 443 meta skuid 1000 accept",
          "ip6 daddr { 2001:db8::10 } tcp dport 443 meta skuid 1000 accept",
          "ip daddr { 192.0.2.11 } tcp dport 8000 meta skuid 1000 accept",
          "ip daddr 198.51.100.7 udp dport 51820 accept",
          "ip6 daddr 2001:db8::7 udp dport 443 accept"})
        QVERIFY2(script.contains(line), line);
    // A service endpoint that does not parse as an address gets no rule at all.
    QVERIFY(!script.contains("not an address"));
    // While connected DNS goes through the tunnel, and so does forwarded traffic.
    QVERIFY(!script.contains("dport 53"));
    // section with index 1 gives the text after the forward chain's header, and with 0, 0 the text
    // before it, which is the output chain.
    const QString forward = script.section("chain forward {", 1);
    QVERIFY(forward.contains("type filter hook forward priority 0; policy drop;"));
    QVERIFY(forward.contains("oifname \"vpn_wg0\" accept"));
    QVERIFY(script.section("chain forward {", 0, 0).contains("oifname \"vpn_wg0\" accept"));
}

void TestCommandSet::linuxBlockWithoutTunnel()
{
    Platform::KillSwitchRules rules = tunnelRules();
    rules.tunnelInterface.clear();
    rules.peers.clear();
    // -1 stands for no owner here, and the test expects no skuid match in the script.
    rules.ownerUid = -1;
    const QString script =
        Platform::CommandSet::linux().putKillSwitch(rules).first().arguments.first();
    QVERIFY(!script.contains("vpn_wg0"));
    QVERIFY(!script.contains("skuid"));
    for (const char *line : {"ip daddr { 192.0.2.53 } udp dport 53 accept",
                             "ip daddr { 192.0.2.53 } tcp dport 53 accept",
                             "ip6 daddr { 2001:db8::53 } udp dport 53 accept"})
        QVERIFY2(script.contains(line), line);
    // The forward chain ends right after its drop policy, so without a tunnel nothing is
    // forwarded.
    QVERIFY(script.section("chain forward {", 1).contains("policy drop;\n  }"));
}

void TestCommandSet::servicesTheTunnelCarriesGoThroughItAlone_data()
{
    QTest::addColumn<QStringList>("tunnelRanges");
    QTest::addColumn<bool>("tunnelUp");
    // holes lists, in script order, the service rules that must still carry a skuid accept outside
    // the tunnel.
    QTest::addColumn<QStringList>("holes");
    const QString first4 = "ip daddr { 192.0.2.10 } tcp dport 443";
    const QString first6 = "ip6 daddr { 2001:db8::10 } tcp dport 443";
    const QString second = "ip daddr { 192.0.2.11 } tcp dport 8000";
    QTest::newRow("not up yet") << QStringList{"0.0.0.0/0"} << false
                                << QStringList{first4, first6, second};
    QTest::newRow("only its peer, as the demo's")
        << QStringList{"10.66.66.1/32"} << true << QStringList{first4, first6, second};
    // A host one of whose addresses the tunnel carries has no other way, IPv6 or local.
    QTest::newRow("every IPv4 address") << QStringList{"0.0.0.0/0"} << true << QStringList{};
    // ::/0 carries 2001:db8::10, so the first service loses both its IPv6 and its IPv4 hole, and
    // only the 8000 service keeps its own.
    QTest::newRow("every IPv6 address") << QStringList{"::/0"} << true << QStringList{second};
    QTest::newRow("one host's network")
        << QStringList{"192.0.2.10/32"} << true << QStringList{second};
}

void TestCommandSet::servicesTheTunnelCarriesGoThroughItAlone()
{
    QFETCH(QStringList, tunnelRanges);
    QFETCH(bool, tunnelUp);
    QFETCH(QStringList, holes);
    Platform::KillSwitchRules rules = tunnelRules();
    for (const QString &range : tunnelRanges)
        rules.tunnelRanges.append(QHostAddress::parseSubnet(range));
    if (!tunnelUp)
        rules.tunnelInterface.clear();
    const QString script =
        Platform::CommandSet::linux().putKillSwitch(rules).first().arguments.first();
    const QStringList found =
        script.split('\n').filter("skuid").replaceInStrings(QRegularExpression("^ +| meta.*$"), "");
    QCOMPARE(found, holes);
    QCOMPARE(script.contains("oifname \"vpn_wg0\" accept"), tunnelUp);
}

// The local network's rules follow every other, so that DNS to a resolver or a tunnel peer on
// port 53 is decided before the local network's DNS is dropped.
void TestCommandSet::linuxLocalNetworkComesLastAndKeepsDnsOut()
{
    const Platform::CommandSet linux = Platform::CommandSet::linux();
    Platform::KillSwitchRules rules = tunnelRules();
    // The private ranges appear only once localNetwork is set.
    QVERIFY(!linux.putKillSwitch(rules).first().arguments.first().contains("192.168.0.0/16"));
    rules.localNetwork = true;
    const QString script = linux.putKillSwitch(rules).first().arguments.first();
    const QString notTunnel = QStringLiteral("oifname != \"vpn_wg0\" ");
    const QString dnsDrop = notTunnel + "udp dport 53 drop";
    const QString ranges =
        notTunnel + "ip daddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 } accept";
    // In the output chain and the forward chain, each after the chain's other rules.
    QCOMPARE(script.count(dnsDrop), 2);
    QCOMPARE(script.count(ranges), 2);
    // indexOf finds the first match, which lies in the output chain. There the drop must follow
    // the peer accept.
    QVERIFY(script.indexOf(dnsDrop) > script.indexOf("udp dport 51820 accept"));
    QVERIFY(script.indexOf(dnsDrop) < script.indexOf(ranges));
    // IPv6 unique-local and link-local ranges, and the mDNS and SSDP multicast groups, are allowed
    // only off the tunnel.
    QVERIFY(script.contains(notTunnel + "ip6 daddr { fc00::/7, fe80::/10 } accept"));
    QVERIFY(script.contains(notTunnel + "ip daddr 224.0.0.251 udp dport 5353 accept"));
    QVERIFY(script.contains(notTunnel + "ip daddr 239.255.255.250 udp dport 1900 accept"));
}

namespace {

// An address as one 128-bit number, IPv4 in the low bits, so ranges of either family compare.
using Wide = QPair<quint64, quint64>;

Wide wide(const QString &text)
{
    const QHostAddress address(text);
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return {0, address.toIPv4Address()};
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    quint64 high = 0;
    quint64 low = 0;
    for (int i = 0; i < 8; ++i) {
        high = (high << 8) | bytes[i];
        low = (low << 8) | bytes[8 + i];
    }
    return {high, low};
}

// Adds a signed step to the low word and carries or borrows into the high word on wraparound. For
// example, {0, 0xffffffffffffffff} plus 1 wraps low to 0, which is below the old low, giving {1,
// 0}. {1, 0} minus 1 wraps low to 0xffffffffffffffff, above 0, giving {0, 0xffffffffffffffff}.
Wide next(Wide value, qint64 step)
{
    const quint64 low = value.second + quint64(step);
    if (step > 0 && low < value.second)
        return {value.first + 1, low};
    if (step < 0 && low > value.second)
        return {value.first - 1, low};
    return {value.first, low};
}

} // namespace

// The ranges the Windows block names leave a gap exactly where the local network and its
// discovery groups lie, and cover everything else of each family.
void TestCommandSet::windowsBlockLeavesOutExactlyTheLocalNetwork()
{
    // The gaps in ascending order, IPv4 first, then IPv6, as the ranges are walked.
    const QVector<QPair<QString, QString>> gapsExpected = {
        {"10.0.0.0", "10.255.255.255"},
        {"169.254.0.0", "169.254.255.255"},
        {"172.16.0.0", "172.31.255.255"},
        {"192.168.0.0", "192.168.255.255"},
        {"224.0.0.251", "224.0.0.251"},
        {"239.255.255.250", "239.255.255.250"},
        {"fc00::", "fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"fe80::", "febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"ff02::c", "ff02::c"},
        {"ff02::fb", "ff02::fb"}};
    QVector<QPair<Wide, Wide>> gaps;
    // end holds the upper bound of the previous range, to measure the space before the next one.
    Wide end;
    bool first = true;
    for (const QString &range : Platform::CommandSet::windowsBlockedWithLocalNetwork()) {
        const QStringList bounds = range.split('-');
        QCOMPARE(bounds.size(), 2);
        const Wide from = wide(bounds.at(0));
        const Wide to = wide(bounds.at(1));
        QVERIFY2(from <= to, qPrintable(range));
        const bool familyStarts = from == wide("0.0.0.0") || from == wide("::");
        if (!first && !familyStarts) {
            // Within a family the ranges must rise strictly and not overlap.
            QVERIFY2(end < from, qPrintable(range));
            if (next(end, 1) != from)
                gaps.append(qMakePair(next(end, 1), next(from, -1)));
        }
        first = false;
        end = to;
    }
    QCOMPARE(gaps.size(), gapsExpected.size());
    for (int i = 0; i < gaps.size(); ++i) {
        QCOMPARE(gaps.at(i).first, wide(gapsExpected.at(i).first));
        QCOMPARE(gaps.at(i).second, wide(gapsExpected.at(i).second));
    }
    // The last range of each family must reach the family's top address, so nothing above the
    // highest discovery group stays open.
    QVERIFY(Platform::CommandSet::windowsBlockedWithLocalNetwork().contains(
        "239.255.255.251-255.255.255.255"));
    QVERIFY(Platform::CommandSet::windowsBlockedWithLocalNetwork().contains(
        "ff02::fc-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
}

// nft's own check mode parses each script against the kernel without changing anything.
void TestCommandSet::realNftAcceptsTheScripts()
{
    // Check mode still needs root and an nft binary on the PATH, so the test is skipped otherwise.
    if (::geteuid() != 0 || QStandardPaths::findExecutable("nft").isEmpty())
        QSKIP("needs root and nft");
    const Platform::CommandSet linux = Platform::CommandSet::linux();
    // Covers a tunnel, empty rules, lifting, and both with local network. Only the first call of
    // each set is checked.
    for (const QVector<Platform::Invocation> &calls :
         {linux.putKillSwitch(tunnelRules()), linux.putKillSwitch({}), linux.liftKillSwitch(),
          linux.putKillSwitch(withLocalNetwork(tunnelRules())),
          linux.putKillSwitch(withLocalNetwork({}))}) {
        QProcess nft;
        // --check comes before the script, so nft parses it without applying it.
        nft.start("nft", QStringList{"--check"} + calls.first().arguments);
        QVERIFY(nft.waitForFinished(10000));
        QVERIFY2(nft.exitCode() == 0, nft.readAllStandardError().constData());
    }
}

void TestCommandSet::resolversFromTheConfiguredFiles()
{
    QTemporaryDir dir;
    const QString system = writeFile(dir, "resolv.conf",
                                     "# generated\nnameserver 127.0.0.53\noptions edns0\n"
                                     "search example\nnameserver  192.0.2.53 \n");
    const QString upstream = writeFile(dir, "upstream.conf",
                                       "nameserver 192.0.2.53\nnameserver 2001:db8::53\n"
                                       "nameserver fe80::1%eth0\nnameserver dns.example\n"
                                       "nameserver 192.0.2.54 trailing\n#nameserver 192.0.2.55\n");
    QCOMPARE(Platform::configuredResolvers({system, upstream, dir.filePath("missing")}),
             QStringList({"127.0.0.53", "192.0.2.53", "2001:db8::53"}));
}

// Builds main() around a non-GUI application object, which is enough for QProcess and file access.
QTEST_GUILESS_MAIN(TestCommandSet)
#include "TestCommandSet.moc"
