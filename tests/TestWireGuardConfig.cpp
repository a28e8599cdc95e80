/*
 * Drives WireGuardConfig::read over a table of configuration texts and checks, for each one, the
 * exact refusal message or acceptance. It also checks the host and port the reader takes from one
 * Endpoint, and that a refusal never repeats the value it refused. The helpers build texts with
 * known line numbers, so each expected refusal can name its line. Rows with an empty refusal
 * string are the texts the reader must accept.
 */
#include "SampleConfig.h"
#include "vpn/WireGuardConfig.h"

#include <QtTest>

namespace {

const QByteArray privateKey = "PrivateKey = cHQnwiC3AEHdAPyeUz1mNRVfdtJixhIbxTNhsPTbELF=\n";
const QByteArray peer = "[Peer]\nPublicKey = cHVibGljIGtleSBvZiB0aGUgY29ydmFuZSBwZWVyIDE=\n"
                        "AllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = 192.0.2.1:51820\n";

QByteArray withInterfaceLine(const QByteArray &line)
{
    return "[Interface]\n" + privateKey + line + "\n" + peer;
}

// A peer carrying these ranges; its AllowedIPs line is line 5.
QByteArray withAllowedIps(const QByteArray &ranges)
{
    // This peer has no Endpoint, so only the AllowedIPs ranges differ from one row to the next.
    return "[Interface]\n" + privateKey +
           "[Peer]\nPublicKey = cHVibGljIGtleSBvZiB0aGUgY29ydmFuZSBwZWVyIDE=\nAllowedIPs = " +
           ranges + "\n";
}

} // namespace

// The configuration comes from the network: what may pass, and what is refused and why.
class TestWireGuardConfig : public QObject {
    Q_OBJECT

private slots:
    void readsOrRefuses_data();
    void readsOrRefuses();
    void endpoints_data();
    void endpoints();
    void refusalNamesNoValue();
};

void TestWireGuardConfig::readsOrRefuses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    // Each hook is refused by its key name alone; the command after it does not matter.
    for (const char *hook : {"PreUp", "PostUp", "PreDown", "PostDown"})
        QTest::newRow(hook) << withInterfaceLine(QByteArray(hook) + " = touch /tmp/x")
                            << QString("line 3 carries %1").arg(hook);
    // The refusal quotes the key as written, lower case here, so keys are matched without regard
    // to case.
    QTest::newRow("hook in other case")
        << withInterfaceLine("postup=id") << "line 3 carries postup";
    QTest::newRow("hook in the peer section") << sampleConfig() + "PostDown = rm -rf /\n"
                                              << "line 10 carries PostDown";
    QTest::newRow("SaveConfig") << withInterfaceLine("SaveConfig = true")
                                << "line 3 carries SaveConfig";
    QTest::newRow("Table") << withInterfaceLine("Table = off") << "line 3 carries Table";
    // wg-quick reads the mark as a routing table number: Table by another name.
    QTest::newRow("FwMark") << withInterfaceLine("FwMark = 0xca6c") << "line 3 carries FwMark";
    // The refusal names the NUL, not the PostUp line after it.
    QTest::newRow("NUL hiding a hook")
        << sampleConfig() + QByteArray("# ") + '\0' + "\nPostUp = touch /tmp/x\n"
        << "the text holds a NUL";
    for (const char *network :
         {"127.0.0.1/32", "::1/128", "224.0.0.0/4", "ff02::1", "169.254.0.0/16", "fe80::/10"}) {
        QTest::newRow(qPrintable(QStringLiteral("Address %1").arg(network)))
            << withInterfaceLine("Address = " + QByteArray(network))
            << "line 3 has an invalid Address";
        QTest::newRow(qPrintable(QStringLiteral("AllowedIPs %1").arg(network)))
            << withAllowedIps("10.0.0.0/8, " + QByteArray(network))
            << "line 5 has an invalid AllowedIPs";
    }
    // Ranges whose base lies outside but which reach into the machine's or the link's own.
    for (const char *network : {"126.0.0.0/7", "::/127", "fe00::/9", "192.0.0.0/2",
                                "::ffff:127.0.0.1/128", "::ffff:0:0/96", "0.0.0.0/1"}) {
        QTest::newRow(qPrintable(QStringLiteral("AllowedIPs range %1").arg(network)))
            << withAllowedIps(network) << "line 5 has an invalid AllowedIPs";
    }
    QTest::newRow("Address range reaching loopback")
        << withInterfaceLine("Address = 126.0.0.1/7") << "line 3 has an invalid Address";
    QTest::newRow("Address of every address")
        << withInterfaceLine("Address = 0.0.0.0/0") << "line 3 has an invalid Address";
    // The tools read these as 127.0.0.1 or 8.0.0.1: only dotted decimal is an address.
    for (const char *address : {"0177.0.0.1/32", "10.0.0.010/32", "2130706433/32", "10.1/32"})
        QTest::newRow(qPrintable(QStringLiteral("Address %1").arg(address)))
            << withInterfaceLine("Address = " + QByteArray(address))
            << "line 3 has an invalid Address";
    for (const char *endpoint :
         {"127.0.0.1:53", "127.8.9.10:51820", "[::1]:51820", "[::ffff:127.0.0.1]:631",
          "[::ffff:7f00:1]:631", "0.0.0.0:51820", "localhost:53", "LOCALHOST.:53",
          "vpn.localhost:51820", "router:51820", "0x7f.1:51820", "2130706433:53", "0177.0.0.1:53",
          "224.0.0.1:51820"}) {
        QTest::newRow(qPrintable(QStringLiteral("Endpoint %1").arg(endpoint)))
            << sampleConfig(endpoint) << "line 9 has an invalid Endpoint";
    }
    // 0 and 65536 lie outside 1 to 65535, and 68 and 1023 lie below 1024. The accepted row further
    // down shows that 51000 passes.
    for (const char *port : {"68", "0", "1023", "65536"})
        QTest::newRow(qPrintable(QStringLiteral("ListenPort %1").arg(port)))
            << withInterfaceLine("ListenPort = " + QByteArray(port))
            << "line 3 has an invalid ListenPort";
    // wg-quick trims ASCII blanks alone, and wg drops every blank: a no-break space makes
    // another key for one of them than for the reader.
    QTest::newRow("no-break space after a key") << withInterfaceLine("Address\u00a0= 10.0.0.2/32")
                                                << "line 3 holds a character beyond ASCII";
    // The no-break space is refused wherever it sits on the line: before the key, after it, or
    // after the value.
    QTest::newRow("no-break space before a hook")
        << withInterfaceLine("\u00a0PostUp = id") << "line 3 holds a character beyond ASCII";
    QTest::newRow("no-break space after a value")
        << withInterfaceLine("MTU = 1280\u00a0") << "line 3 holds a character beyond ASCII";
    QTest::newRow("unknown key") << withInterfaceLine("Colour = blue")
                                 << "line 3 carries an unknown key";
    // Endpoint is a peer key, so it counts as unknown inside the interface section.
    QTest::newRow("peer key in the interface")
        << withInterfaceLine("Endpoint = 192.0.2.1:1") << "line 3 carries an unknown key";
    QTest::newRow("no private key")
        << "[Interface]\nAddress = 10.0.0.2/32\n" + peer << "the interface has no private key";
    QTest::newRow("no peer") << "[Interface]\n" + privateKey << "there is no peer";
    QTest::newRow("peer without public key")
        << "[Interface]\n" + privateKey + "[Peer]\nAllowedIPs = 10.0.0.1/32\n"
        << "a peer has no public key";
    QTest::newRow("key outside a section")
        << "MTU = 1280\n" + sampleConfig() << "line 1 stands outside a section";
    QTest::newRow("unknown section") << sampleConfig() + "[Script]\n"
                                     << "line 10 opens an unknown section";
    QTest::newRow("second interface") << sampleConfig() + "[Interface]\n"
                                      << "line 10 opens a second interface";
    QTest::newRow("line without a value")
        << withInterfaceLine("MTU") << "line 3 is not a key and a value";
    // The value is valid base64 but too short to be a key.
    QTest::newRow("key too short")
        << "[Interface]\nPrivateKey = a2V5\n" + peer << "line 2 has an invalid PrivateKey";
    QTest::newRow("address with a shell word")
        << withInterfaceLine("Address = 10.0.0.2/32 $(reboot)") << "line 3 has an invalid Address";
    QTest::newRow("address glob") << withInterfaceLine("Address = *")
                                  << "line 3 has an invalid Address";
    QTest::newRow("prefix too long")
        << withInterfaceLine("Address = 10.0.0.2/33") << "line 3 has an invalid Address";
    QTest::newRow("DNS with a semicolon")
        << withInterfaceLine("DNS = 1.1.1.1; id") << "line 3 has an invalid DNS";
    QTest::newRow("endpoint without port")
        << "[Interface]\n" + privateKey +
               "[Peer]\nPublicKey = cHVibGljIGtleSBvZiB0aGUgY29ydmFuZSBwZWVyIDE=\nEndpoint = "
               "192.0.2.1\n"
        << "line 5 has an invalid Endpoint";
    QTest::newRow("control character")
        << withInterfaceLine("MTU = 1280\x1b[2J") << "line 3 holds a control character";
    // Seventy thousand bytes of comment make the text too long. This refusal names no line.
    QTest::newRow("too long") << sampleConfig() + QByteArray(70000, '#') << "the text is too long";

    // From here on, an empty refusal means the text must be accepted.
    QTest::newRow("sample") << sampleConfig() << "";
    QTest::newRow("CRLF") << sampleConfig().replace("\n", "\r\n") << "";
    // A comment after a section header, a trailing comment and leading spaces are all accepted.
    QTest::newRow("comments and blanks")
        << "# served by the VPN API\n\n[Interface] # the client\n" + privateKey +
               "  Address = 10.0.0.2/32   # ours\n" + peer
        << "";
    // DNS may mix IPv6 resolvers, IPv4 resolvers and a search domain.
    QTest::newRow("IPv6 addresses and endpoint")
        << "[Interface]\n" + privateKey +
               "Address = 10.0.0.2/32, fd00::2/128\nDNS = 2001:db8::53, 192.0.2.53, corp.example\n"
               "[Peer]\nPublicKey = cHVibGljIGtleSBvZiB0aGUgY29ydmFuZSBwZWVyIDE=\n"
               "AllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = [2001:db8::1]:51820\n"
        << "";
    QTest::newRow("PresharedKey and keepalive")
        << sampleConfig() + "PresharedKey = cHJlc2hhcmVkIGtleSBmb3IgY29ydmFuZSB0ZXN0cyE=\n"
                            "PersistentKeepalive = 25\n"
        << "";
    QTest::newRow("several peers")
        << sampleConfig() + "[Peer]\nPublicKey = c2Vjb25kIHB1YmxpYyBrZXkgb2YgYSBwZWVyIDAwMDA=\n"
                            "AllowedIPs = 10.66.67.0/24\nEndpoint = vpn.example:51821\n"
        << "";
    QTest::newRow("listen port") << withInterfaceLine("ListenPort = 51000") << "";
    // A resolver the tunnel does not carry would be asked in clear beside it.
    const auto withResolvers = [](const QByteArray &resolvers) {
        return sampleConfig().replace("MTU = 1280", "MTU = 1280\nDNS = " + resolvers);
    };
    QTest::newRow("DNS the tunnel carries") << withResolvers("10.66.66.1") << "";
    QTest::newRow("a search domain alone") << withResolvers("corp.example") << "";
    QTest::newRow("DNS on the local network")
        << withResolvers("192.168.1.1") << "line 5 has a DNS outside the tunnel";
    // A single resolver outside the tunnel is enough to refuse the whole DNS line.
    QTest::newRow("one of two resolvers outside")
        << withResolvers("10.66.66.1, 1.1.1.1") << "line 5 has a DNS outside the tunnel";
    QTest::newRow("every address, both families")
        << "[Interface]\n" + privateKey + "Address = 10.0.0.2/32, fd00::2/128\n" + peer << "";
    QTest::newRow("half the addresses, clear of local ranges")
        << sampleConfig().replace("10.66.66.1/32", "128.0.0.0/3, 2000::/3") << "";
    QTest::newRow("mapped address outside local ranges")
        << sampleConfig("[::ffff:192.0.2.1]:51820") << "";
    // Characters beyond ASCII are accepted in a comment, unlike the key and value rows above.
    QTest::newRow("a comment beyond ASCII") << sampleConfig() + "# servi par le réseau\n"
                                            << "";
}

void TestWireGuardConfig::readsOrRefuses()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, refusal);
    const WireGuardConfig config = WireGuardConfig::read(text);
    // The refusal text is compared exactly, so changing a message's wording or line number breaks
    // its row.
    QCOMPARE(config.refusal(), refusal);
    // isValid must agree with the refusal: valid exactly when the refusal is empty.
    QCOMPARE(config.isValid(), refusal.isEmpty());
}

void TestWireGuardConfig::endpoints_data()
{
    QTest::addColumn<QByteArray>("endpoint");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("IPv4") << QByteArray("192.0.2.1:51820") << "192.0.2.1" << 51820;
    // The brackets around an IPv6 endpoint are removed from the host.
    QTest::newRow("IPv6") << QByteArray("[2001:db8::1]:443") << "2001:db8::1" << 443;
    // Port 1 is accepted in an Endpoint, whereas a ListenPort must be 1024 or above.
    QTest::newRow("name") << QByteArray("vpn.example:1") << "vpn.example" << 1;
}

void TestWireGuardConfig::endpoints()
{
    QFETCH(QByteArray, endpoint);
    const WireGuardConfig config = WireGuardConfig::read(sampleConfig(endpoint));
    QVERIFY2(config.isValid(), qPrintable(config.refusal()));
    QCOMPARE(config.endpoints().size(), 1);
    QTEST(config.endpoints().first().host, "host");
    QTEST(int(config.endpoints().first().port), "port");
}

void TestWireGuardConfig::refusalNamesNoValue()
{
    // Only the PrivateKey is invalid here; the peer still carries an Endpoint.
    const WireGuardConfig config =
        WireGuardConfig::read("[Interface]\nPrivateKey = secret-value\n" + peer);
    QVERIFY(!config.isValid());
    // The refusal must name the line and the key, never the value that was refused.
    QVERIFY(!config.refusal().contains("secret"));
    // A refused configuration yields no endpoints, even though its peer has one.
    QVERIFY(config.endpoints().isEmpty());
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestWireGuardConfig)
#include "TestWireGuardConfig.moc"
