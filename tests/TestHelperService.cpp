#include "ClientSetUp.h"
#include "FakePrograms.h"
#include "HelperProxy.h"
#include "PrivateSystemBus.h"
#include "SampleConfig.h"
#include "helper/HelperService.h"
#include "vpn/HelperInterface.h"
#include "vpn/HelperTunnelTools.h"
#include "vpn/VpnManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

// Each method of the helper's interface in an introspection document, with its arguments'
// directions and types ("in s", "out i"): the ins in order, then the outs in order (D-Bus orders
// each on its own; Qt lists a return value first). Signals are named "signal Name", properties
// "property Name" with their type and access.
QMap<QString, QStringList> helperMembers(const QString &introspection)
{
    QMap<QString, QStringList> methods;
    QXmlStreamReader reader(introspection);
    bool inHelper = false;
    QString method;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == QLatin1String("interface"))
            inHelper = false;
        if (!reader.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("interface")) {
            inHelper = attributes.value("name") == QLatin1String(HelperInterface::interfaceName);
        } else if (inHelper && (reader.name() == QLatin1String("method") ||
                                reader.name() == QLatin1String("signal"))) {
            method =
                (reader.name() == QLatin1String("signal") ? QStringLiteral("signal ") : QString()) +
                attributes.value("name").toString();
            methods[method];
        } else if (inHelper && reader.name() == QLatin1String("property")) {
            methods[QStringLiteral("property ") + attributes.value("name").toString()]
                << attributes.value("type").toString() + ' ' +
                       attributes.value("access").toString();
        } else if (inHelper && reader.name() == QLatin1String("arg")) {
            const QString direction = attributes.hasAttribute("direction")
                                          ? attributes.value("direction").toString()
                                          : QStringLiteral("in");
            methods[method] << direction + ' ' + attributes.value("type").toString();
        }
    }
    for (QStringList &arguments : methods)
        std::stable_sort(arguments.begin(), arguments.end(),
                         [](const QString &a, const QString &b) {
                             return a.startsWith("in ") && b.startsWith("out ");
                         });
    return methods;
}

// The services argument of PutKillSwitch: one host with these addresses.
QVariant oneServiceHost(const QStringList &addresses)
{
    return QVariant::fromValue(QList<QStringList>{addresses});
}

} // namespace

// The helper as the bus starts it, with fake tools on its PATH, called over a private system
// bus whose polkit authority answers as each test says.
class TestHelperService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void installsAValidConfigurationInItsOwnFolder();
    void refusesAHookSentWithDbusSend();
    void refusedCallsChangeNothing_data();
    void refusedCallsChangeNothing();
    void killSwitchArgumentsAreChecked_data();
    void killSwitchArgumentsAreChecked();
    void theLocalNetworkPassesOnlyWhenAsked_data();
    void theLocalNetworkPassesOnlyWhenAsked();
    void statusIsTheToolsReading();
    void exitsWhenIdleWithNothingToKeep();
    void aVanishedClientLeavesTheBlockInForce();
    void readingNeverAsksAndLiftingHasItsOwnAction();
    void theOwnerReadsTheirTunnelWithoutAsking();
    void anotherUserNeedsAnAdministrator_data();
    void anotherUserNeedsAnAdministrator();
    void busInterfaceIsTheContract();
    void firewallStepsKeepTheirOrderWhileAPasswordIsAwaited();
    void aTunnelWaitsForTheAnswerToItsBlock();
    void ownersAreRememberedAcrossARestart_data();
    void ownersAreRememberedAcrossARestart();
    void theOwnerIsDecidedWhenPolkitAnswers();
    void aLiftTheFirewallRefusesKeepsTheBlock();
    void refusedCallsDoNotKeepTheHelper();
    void aFloodNeverKeepsTheOwnerWaiting();
    void aTunnelEndingUnderTheHelperIsSaid();
    void aHungInstallEndsAtItsDeadline();
    void aSlowReadingHoldsNoOtherCall();

private:
    // The helper called by another user (nobody) with dbus-send; true when it answered well.
    static bool callAsAnotherUser(const QString &method);
    static void startAsAnotherUser(QProcess &send, const QString &method);
    static QDBusMessage call(const char *method, const QVariantList &arguments = {});
    static QDBusMessage putBlock();
    QStringList nftCalls() const { return fakes->calls().filter(QRegularExpression("^nft\\t")); }
    // The tools' calls but the helper's own looks at the tunnel it holds, which come at any time.
    QStringList callsButLooks() const
    {
        QStringList calls = fakes->calls();
        calls.removeAll(QStringLiteral("wg\tshow\tvpn_wg0\tlatest-handshakes"));
        return calls;
    }
    // What the fake tools answer from files, which the running helper reads at each call.
    void setToolAnswer(const QString &name, const QByteArray &answer);
    void removeToolAnswer(const QString &name) { QFile::remove(answers.filePath(name)); }

    std::unique_ptr<FakePrograms> fakes;
    std::unique_ptr<PrivateSystemBus> bus;
    QTemporaryDir runtimeDirectory;
    QTemporaryDir answers;
};

QDBusMessage TestHelperService::call(const char *method, const QVariantList &arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(HelperInterface::serviceName, HelperInterface::objectPath,
                                       HelperInterface::interfaceName, method);
    message.setArguments(arguments);
    return QDBusConnection::systemBus().call(message, QDBus::Block, 20000);
}

void TestHelperService::initTestCase()
{
    // The helper inherits this environment when the bus starts it: fakes, a runtime folder.
    fakes = std::make_unique<FakePrograms>();
    fakes->script("wg", "STDOUT", "key\t1000\t500\n");
    // The tunnel is found until a test makes it end: its tool then prints nothing and fails.
    setToolAnswer("handshakes", "key\t1760000000\n");
    fakes->script("wg", "STDOUT_FOR_LATEST_HANDSHAKES", "@" + answers.filePath("handshakes"));
    fakes->script("wg", "EXIT_FOR_LATEST_HANDSHAKES", "@" + answers.filePath("tunnel-ended"));
    fakes->script("wg", "STDOUT_FOR_TRANSFER", "@" + answers.filePath("transfer"));
    // No block is found in force when the helper starts, unless a test says so; every other
    // firewall call succeeds unless a test says otherwise.
    fakes->script("nft", "EXIT_FOR_VPNKILLSWITCH", "@" + answers.filePath("block-present"));
    setToolAnswer("block-present", "1");
    fakes->script("nft", "EXIT", "@" + answers.filePath("nft-exit"));
    fakes->script("wg-quick", "HANG", "@" + answers.filePath("wg-quick-hangs"));
    fakes->script("wg", "DELAY_MS_FOR_TRANSFER", "@" + answers.filePath("transfer-delay"));
    qDBusRegisterMetaType<QList<QStringList>>();
    qputenv("RUNTIME_DIRECTORY", runtimeDirectory.path().toLocal8Bit());
    // A sanitized helper would hold what it frees for a while, and its memory after a flood
    // would say nothing of what it keeps.
    qputenv("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":quarantine_size_mb=0");
    // The helper looks at the tunnel it holds often, so that a test need not wait for it.
    bus = std::make_unique<PrivateSystemBus>(
        PrivateSystemBus::Helper::Activatable, PrivateSystemBus::Tools::Fakes,
        QStringList{"--watch-milliseconds", "200", "--tool-deadline-milliseconds", "5000"});
    QVERIFY2(bus->isRunning(), qPrintable(bus->log()));
}

void TestHelperService::setToolAnswer(const QString &name, const QByteArray &answer)
{
    QFile file(answers.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(answer);
}

QDBusMessage TestHelperService::putBlock()
{
    return call("PutKillSwitch", {oneServiceHost({"192.0.2.1:443"}), false, false, QStringList{}});
}

void TestHelperService::init()
{
    bus->setPolkitAnswer(true);
}

void TestHelperService::cleanupTestCase()
{
    bus.reset();
    fakes.reset();
    qunsetenv("RUNTIME_DIRECTORY");
}

void TestHelperService::installsAValidConfigurationInItsOwnFolder()
{
    const QString file = runtimeDirectory.filePath("vpn_wg0.conf");
    const QDBusMessage reply = call("Install", {QString::fromUtf8(sampleConfig())});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments(), QVariantList({0, QString()}));
    QVERIFY(fakes->calls().contains("wg-quick\tup\t" + file));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().contains("MTU = 1420"));
    QCOMPARE(int(written.permissions() & 0x0077), 0);

    QCOMPARE(call("Remove").type(), QDBusMessage::ReplyMessage);
    QCOMPARE(callsButLooks().last(), "wg-quick\tdown\t" + file);
    QVERIFY(!QFile::exists(file));
    // Every call was put to polkit, for the caller's own bus name.
    const QString self = QDBusConnection::systemBus().baseService();
    const QStringList checks = bus->polkitChecks();
    QVERIFY(checks.size() >= 2);
    for (const QString &check : checks)
        QCOMPARE(check, "org.corvane.helper.manage-tunnel\tsystem-bus-name\t" + self + "\t1");
}

// A configuration the client would refuse too, sent straight over the bus.
void TestHelperService::refusesAHookSentWithDbusSend()
{
    const int before = fakes->calls().size();
    QProcess send;
    send.start(QStandardPaths::findExecutable("dbus-send", {"/usr/bin", "/bin"}),
               {"--system", "--print-reply", "--dest=org.corvane.Helper1", "/org/corvane/Helper1",
                "org.corvane.Helper1.Install",
                "string:" + QString::fromUtf8(sampleConfig()) + "PostUp = touch /tmp/x\n"});
    QVERIFY(send.waitForFinished(20000));
    QVERIFY(send.exitCode() != 0);
    QVERIFY2(send.readAllStandardError().contains("org.corvane.Helper1.Error.InvalidArguments"),
             "refused as invalid");
    QCOMPARE(fakes->calls().size(), before);
    QVERIFY(!QFile::exists(runtimeDirectory.filePath("vpn_wg0.conf")));
}

void TestHelperService::refusedCallsChangeNothing_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::newRow("Install") << "Install" << QVariantList{QString::fromUtf8(sampleConfig())};
    QTest::newRow("Remove") << "Remove" << QVariantList{};
    QTest::newRow("Status") << "Status" << QVariantList{};
    QTest::newRow("PutKillSwitch")
        << "PutKillSwitch"
        << QVariantList{oneServiceHost({"192.0.2.1:443"}), false, false, QStringList{}};
    QTest::newRow("LiftKillSwitch") << "LiftKillSwitch" << QVariantList{};
}

void TestHelperService::refusedCallsChangeNothing()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    bus->setPolkitAnswer(false);
    const int before = fakes->calls().size();
    const QDBusMessage reply = call(method.toLatin1().constData(), arguments);
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), QString(HelperInterface::notAuthorizedError));
    QCOMPARE(fakes->calls().size(), before);
}

void TestHelperService::killSwitchArgumentsAreChecked_data()
{
    QTest::addColumn<QStringList>("services");
    QTest::addColumn<QStringList>("peers");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("addresses") << QStringList{"192.0.2.1:443", "[2001:db8::1]:8000"}
                               << QStringList{"198.51.100.7:51820", "[2001:db8::7]:443"} << true;
    QTest::newRow("a word after an address")
        << QStringList{"192.0.2.1:443 accept"} << QStringList{} << false;
    QTest::newRow("a rule in a service")
        << QStringList{"192.0.2.1:443 }\nchain x {"} << QStringList{} << false;
    QTest::newRow("scope") << QStringList{"[fe80::1%eth0]:443"} << QStringList{} << false;
    QTest::newRow("service without port") << QStringList{"192.0.2.1"} << QStringList{} << false;
    QTest::newRow("service by name") << QStringList{"api.example:443"} << QStringList{} << false;
    QTest::newRow("peer by name") << QStringList{} << QStringList{"vpn.example:51820"} << false;
    QTest::newRow("peer without port") << QStringList{} << QStringList{"198.51.100.7"} << false;
    QStringList many;
    for (int i = 0; i < 65; ++i)
        many << QStringLiteral("192.0.2.%1:443").arg(i);
    QTest::newRow("more addresses than any service has") << many << QStringList{} << false;
}

void TestHelperService::killSwitchArgumentsAreChecked()
{
    QFETCH(QStringList, services);
    QFETCH(QStringList, peers);
    QFETCH(bool, accepted);
    const int before = nftCalls().size();
    const QDBusMessage reply =
        call("PutKillSwitch", {oneServiceHost(services), true, false, peers});
    QCOMPARE(reply.type() == QDBusMessage::ReplyMessage, accepted);
    QCOMPARE(nftCalls().size(), before + (accepted ? 1 : 0));
    if (!accepted) {
        QCOMPARE(reply.errorName(), QString(HelperInterface::invalidArgumentsError));
        return;
    }
    const QString rules = nftCalls().last();
    QVERIFY(rules.contains("oifname \"vpn_wg0\" accept"));
    QVERIFY(rules.contains("ip daddr 198.51.100.7 udp dport 51820 accept"));
    QVERIFY(rules.contains("ip6 daddr 2001:db8::7 udp dport 443 accept"));
    // Open to the caller's own user, whoever the call says it is.
    const QString owner = QStringLiteral(" meta skuid %1 accept").arg(::getuid());
    QVERIFY(rules.contains("ip daddr { 192.0.2.1 } tcp dport 443" + owner));
    QVERIFY(rules.contains("ip6 daddr { 2001:db8::1 } tcp dport 8000" + owner));
    QCOMPARE(call("LiftKillSwitch").type(), QDBusMessage::ReplyMessage);
}

void TestHelperService::theLocalNetworkPassesOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("tunnel");
    QTest::addColumn<bool>("localNetwork");
    for (const bool tunnel : {false, true}) {
        for (const bool localNetwork : {false, true})
            QTest::addRow("tunnel %d, local network %d", tunnel, localNetwork)
                << tunnel << localNetwork;
    }
}

// The flag opens the ranges the helper knows; the caller names no address of its own.
void TestHelperService::theLocalNetworkPassesOnlyWhenAsked()
{
    QFETCH(bool, tunnel);
    QFETCH(bool, localNetwork);
    const QDBusMessage reply = call(
        "PutKillSwitch", {oneServiceHost({"192.0.2.1:443"}), tunnel, localNetwork, QStringList{}});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QString rules = nftCalls().last();
    QCOMPARE(rules.contains("192.168.0.0/16"), localNetwork);
    QCOMPARE(rules.contains("fe80::/10"), localNetwork);
    QCOMPARE(rules.contains("udp dport 5353 accept"), localNetwork);
    QCOMPARE(rules.contains("oifname \"vpn_wg0\" accept"), tunnel);
    QCOMPARE(call("LiftKillSwitch").type(), QDBusMessage::ReplyMessage);
}

// The tunnel's counters and latest handshake as the tools print them, read as numbers; none
// without a tunnel, and counters the tool did not give are a failure, not zeros.
void TestHelperService::statusIsTheToolsReading()
{
    QCOMPARE(call("Status").arguments(),
             QVariantList({false, qulonglong(0), qulonglong(0), qlonglong(-1)}));
    QCOMPARE(call("Install", {QString::fromUtf8(sampleConfig())}).arguments(),
             QVariantList({0, QString()}));
    QCOMPARE(call("Status").arguments(),
             QVariantList({true, qulonglong(1000), qulonglong(500), qlonglong(1760000000)}));
    QVERIFY(fakes->calls().contains("wg\tshow\tvpn_wg0\ttransfer"));

    setToolAnswer("transfer", "key\tlots\t500\n");
    const QDBusMessage unread = call("Status");
    QCOMPARE(unread.errorName(), QString(HelperInterface::failedError));
    removeToolAnswer("transfer");
    QCOMPARE(call("Remove").type(), QDBusMessage::ReplyMessage);
}

// A block in force keeps the helper; with nothing to keep it leaves, and the bus starts it again.
void TestHelperService::exitsWhenIdleWithNothingToKeep()
{
    QCOMPARE(putBlock().type(), QDBusMessage::ReplyMessage);
    const qint64 helper = bus->helperProcessId();
    QVERIFY(helper > 0);
    QTest::qWait(1500);
    QCOMPARE(bus->helperProcessId(), helper);
    QCOMPARE(call("LiftKillSwitch").type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(bus->helperProcessId(), qint64(0), 5000);
    QCOMPARE(call("Status").type(), QDBusMessage::ReplyMessage);
    QVERIFY(bus->helperProcessId() > 0);
}

// Fail closed: a client that disappears without lifting its block (a crash) leaves it in force.
void TestHelperService::aVanishedClientLeavesTheBlockInForce()
{
    {
        QDBusConnection client =
            QDBusConnection::connectToBus(QDBusConnection::SystemBus, "vanishing-client");
        QDBusMessage put = QDBusMessage::createMethodCall(
            HelperInterface::serviceName, HelperInterface::objectPath,
            HelperInterface::interfaceName, "PutKillSwitch");
        put.setArguments({oneServiceHost({"192.0.2.1:443"}), false, false, QStringList{}});
        QCOMPARE(client.call(put, QDBus::Block, 20000).type(), QDBusMessage::ReplyMessage);
    }
    QDBusConnection::disconnectFromBus("vanishing-client");
    const int before = nftCalls().size();
    const qint64 helper = bus->helperProcessId();
    QTest::qWait(1500);
    QCOMPARE(bus->helperProcessId(), helper);
    QCOMPARE(nftCalls().size(), before);
    QCOMPARE(call("LiftKillSwitch").type(), QDBusMessage::ReplyMessage);
}

void TestHelperService::startAsAnotherUser(QProcess &send, const QString &method)
{
    // By full path: only the fakes are on PATH.
    const QStringList systemFolders{"/usr/bin", "/bin"};
    send.start(QStandardPaths::findExecutable("setpriv", systemFolders),
               {"--reuid=65534", "--regid=65534", "--clear-groups",
                QStandardPaths::findExecutable("dbus-send", systemFolders), "--system",
                "--print-reply", "--dest=org.corvane.Helper1", "/org/corvane/Helper1",
                "org.corvane.Helper1." + method});
}

bool TestHelperService::callAsAnotherUser(const QString &method)
{
    QProcess send;
    startAsAnotherUser(send, method);
    return send.waitForFinished(20000) && send.exitStatus() == QProcess::NormalExit &&
           send.exitCode() == 0;
}

void TestHelperService::readingNeverAsksAndLiftingHasItsOwnAction()
{
    QCOMPARE(call("Status").type(), QDBusMessage::ReplyMessage);
    QCOMPARE(call("Status").type(), QDBusMessage::ReplyMessage);
    QCOMPARE(call("LiftKillSwitch").type(), QDBusMessage::ReplyMessage);
    const QStringList checks = bus->polkitChecks().mid(bus->polkitChecks().size() - 3);
    QVERIFY(checks.at(0).startsWith("org.corvane.helper.manage-tunnel\t"));
    QVERIFY(checks.at(0).endsWith("\t0"));
    QVERIFY(checks.at(1).endsWith("\t0"));
    QVERIFY(checks.at(2).startsWith("org.corvane.helper.lift-kill-switch\t"));
    QVERIFY(checks.at(2).endsWith("\t1"));
}

// The owner of the tunnel polls it without a polkit check each time: the install was authorised.
// Another user's read still asks, for another user's tunnel.
void TestHelperService::theOwnerReadsTheirTunnelWithoutAsking()
{
    QCOMPARE(call("Install", {QString::fromUtf8(sampleConfig())}).type(),
             QDBusMessage::ReplyMessage);
    const int checksBefore = bus->polkitChecks().size();
    for (int poll = 0; poll < 10; ++poll)
        QCOMPARE(call("Status").type(), QDBusMessage::ReplyMessage);
    QCOMPARE(bus->polkitChecks().size(), checksBefore);
    bus->setPolkitAnswer(true, "org.corvane.helper.manage-others-tunnel", false);
    QVERIFY(!callAsAnotherUser("Status"));
    QVERIFY(bus->polkitChecks().last().startsWith("org.corvane.helper.manage-others-tunnel\t"));
    QCOMPARE(call("Remove").type(), QDBusMessage::ReplyMessage);
}

void TestHelperService::anotherUserNeedsAnAdministrator_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("runs");
    QTest::newRow("Remove after an install") << "Remove"
                                             << "wg-quick" << 1;
    QTest::newRow("LiftKillSwitch after a block") << "LiftKillSwitch"
                                                  << "nft" << 1;
    // With a block and no tunnel there is nothing for a tool to read.
    QTest::newRow("Status beside a block") << "Status"
                                           << "wg" << 0;
}

// What one user put in place another may change only with an administrator's word.
void TestHelperService::anotherUserNeedsAnAdministrator()
{
    QFETCH(QString, method);
    QFETCH(QString, tool);
    QFETCH(int, runs);
    if (method == "Remove")
        QCOMPARE(call("Install", {QString::fromUtf8(sampleConfig())}).arguments(),
                 QVariantList({0, QString()}));
    else
        QCOMPARE(putBlock().type(), QDBusMessage::ReplyMessage);
    const auto toolCalls = [&] {
        return callsButLooks().filter(QRegularExpression("^" + tool + "\t")).size();
    };
    const int before = toolCalls();
    bus->setPolkitAnswer(true, "org.corvane.helper.manage-others-tunnel", false);
    QVERIFY(!callAsAnotherUser(method));
    QCOMPARE(toolCalls(), before);
    QVERIFY(bus->polkitChecks().last().startsWith("org.corvane.helper.manage-others-tunnel\t"));

    bus->setPolkitAnswer(true, "org.corvane.helper.manage-others-tunnel", true);
    QVERIFY(callAsAnotherUser(method));
    QCOMPARE(toolCalls(), before + runs);
    QCOMPARE(call("Remove").type(), QDBusMessage::ReplyMessage);
    QCOMPARE(call("LiftKillSwitch").type(), QDBusMessage::ReplyMessage);
}

// What the helper answers on the bus is the interface its contract file describes, from which
// the client's proxy is generated.
void TestHelperService::busInterfaceIsTheContract()
{
    QFile contract(QStringLiteral(CORVANE_HELPER_CONTRACT));
    QVERIFY(contract.open(QIODevice::ReadOnly));
    const QMap<QString, QStringList> described =
        helperMembers(QString::fromUtf8(contract.readAll()));
    // Five methods, the signal and the property.
    QCOMPARE(described.size(), 7);

    const QDBusMessage reply = QDBusConnection::systemBus().call(
        QDBusMessage::createMethodCall(HelperInterface::serviceName, HelperInterface::objectPath,
                                       "org.freedesktop.DBus.Introspectable", "Introspect"),
        QDBus::Block, 20000);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QMap<QString, QStringList> answered = helperMembers(reply.arguments().first().toString());
    for (auto it = described.begin(); it != described.end(); ++it)
        QVERIFY2(answered.value(it.key()) == it.value(),
                 qPrintable(it.key() + " answers " + answered.value(it.key()).join(", ")));
    QCOMPARE(answered.keys(), described.keys());
}

// The member is asked for a password before the block goes up, and turns the switch off
// meanwhile: the call returns at once, and the lift, though allowed without asking, follows the
// block rather than overtaking it.
void TestHelperService::firewallStepsKeepTheirOrderWhileAPasswordIsAwaited()
{
    bus->setPolkitAnswer(true, "org.corvane.helper.manage-tunnel", true, 1500);
    HelperTunnelTools tools;
    QSignalSpy put(&tools, &TunnelTools::killSwitchPut);
    QSignalSpy lifted(&tools, &TunnelTools::killSwitchLifted);
    Platform::KillSwitchRules rules;
    rules.services.append({{"192.0.2.1", 443}});
    const int before = nftCalls().size();
    tools.putKillSwitch(rules);
    tools.liftKillSwitch();
    QCOMPARE(put.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(lifted.count(), 1, 20000);
    QCOMPARE(put.count(), 1);
    QCOMPARE(put.first().at(0).toBool(), true);
    QCOMPARE(lifted.first().at(0).toBool(), true);
    const QStringList calls = nftCalls().mid(before);
    QCOMPARE(calls.size(), 2);
    QVERIFY2(calls.first().contains("chain output"), qPrintable(calls.first()));
    QVERIFY2(!calls.last().contains("chain output"), qPrintable(calls.last()));
}

// With the switch on, the tunnel's block (which lets its peer through) is in force before the
// tunnel is handed over: while the member is asked for the block's password, nothing else is
// asked of the helper.
void TestHelperService::aTunnelWaitsForTheAnswerToItsBlock()
{
    QTemporaryDir home;
    keepClientFilesUnder(home);
    const auto tunnelChecks = [this] {
        return bus->polkitChecks()
            .filter(QRegularExpression("^org.corvane.helper.manage-tunnel\t"))
            .size();
    };
    VpnManager::setToolsFactory([](const Platform::CommandSet &, const QString &) -> TunnelTools * {
        return new HelperTunnelTools;
    });
    VpnManager tunnel(nullptr, Platform::CommandSet::linux());
    tunnel.setKillSwitchEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(tunnel.isKillSwitchActive(), 20000);
    bus->setPolkitAnswer(true, "org.corvane.helper.manage-tunnel", true, 1500);
    const int before = tunnelChecks();
    tunnel.changeConnectionState(ConnectionState::Connecting, sampleConfig());
    QTRY_COMPARE_WITH_TIMEOUT(tunnelChecks(), before + 1, 10000);
    QTest::qWait(500);
    QCOMPARE(tunnelChecks(), before + 1);
    QTRY_COMPARE_WITH_TIMEOUT(tunnel.connectionState(), int(ConnectionState::Connected), 20000);
    QCOMPARE(tunnelChecks(), before + 2);

    bus->setPolkitAnswer(true);
    tunnel.changeConnectionState(ConnectionState::Disconnecting);
    QTRY_COMPARE_WITH_TIMEOUT(tunnel.connectionState(), int(ConnectionState::Disconnected), 20000);
    tunnel.setKillSwitchEnabled(false);
    QTRY_VERIFY_WITH_TIMEOUT(!tunnel.isKillSwitchChanging(), 20000);
    VpnManager::setToolsFactory({});
}

void TestHelperService::ownersAreRememberedAcrossARestart_data()
{
    QTest::addColumn<bool>("recordKept");
    QTest::newRow("record kept") << true;
    QTest::newRow("found with no record") << false;
}

// A helper killed and started again keeps what it was asked to keep closed, and whose it is:
// another user's lift or removal still needs an administrator. What it finds in force with no
// record is nobody's, and needs one too.
void TestHelperService::ownersAreRememberedAcrossARestart()
{
    QFETCH(bool, recordKept);
    QFile ownNamespace("/proc/self/ns/net");
    if (ownNamespace.symLinkTarget() == QFile("/proc/1/ns/net").symLinkTarget())
        QSKIP("adds an interface: run in a network namespace of its own");
    const QString ip = QStandardPaths::findExecutable("ip", {"/usr/sbin", "/sbin", "/usr/bin"});
    QCOMPARE(putBlock().type(), QDBusMessage::ReplyMessage);
    QCOMPARE(call("Install", {QString::fromUtf8(sampleConfig())}).arguments(),
             QVariantList({0, QString()}));
    // What the real tunnel would leave: its interface, and the block's table.
    QCOMPARE(QProcess::execute(
                 ip, {"link", "add", "vpn_wg0", "type", "veth", "peer", "name", "vpn_wg0_peer"}),
             0);
    setToolAnswer("block-present", "0");
    const QString record = runtimeDirectory.filePath("owner");
    QCOMPARE(int(QFile(record).permissions() & 0x0077), 0);

    const qint64 helper = bus->helperProcessId();
    QVERIFY(helper > 0);
    ::kill(pid_t(helper), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(bus->helperProcessId() != helper, 10000);
    if (!recordKept)
        QVERIFY(QFile::remove(record));

    const int before = callsButLooks().size();
    bus->setPolkitAnswer(true, "org.corvane.helper.manage-others-tunnel", false);
    for (const char *method : {"LiftKillSwitch", "Remove", "Status"}) {
        QVERIFY2(!callAsAnotherUser(method), method);
        QVERIFY(bus->polkitChecks().last().startsWith("org.corvane.helper.manage-others-tunnel\t"));
    }
    // Only the helper's look at the firewall when it started again; nothing removed or lifted.
    QCOMPARE(callsButLooks().mid(before), QStringList{"nft\tlist\ttable\tinet\tVPNKillSwitch"});

    bus->setPolkitAnswer(true);
    setToolAnswer("block-present", "1");
    QCOMPARE(QProcess::execute(ip, {"link", "delete", "vpn_wg0"}), 0);
    QCOMPARE(call("Remove").type(), QDBusMessage::ReplyMessage);
    QCOMPARE(call("LiftKillSwitch").type(), QDBusMessage::ReplyMessage);
}

// Another user's lift waits for polkit (a password being typed) while the member puts a block:
// the lift is decided as it stands when polkit answers, and needs an administrator then.
void TestHelperService::theOwnerIsDecidedWhenPolkitAnswers()
{
    bus->setPolkitAnswer(true, "org.corvane.helper.lift-kill-switch", true, 1500);
    bus->addPolkitAnswer("org.corvane.helper.manage-others-tunnel", false);
    const int checksBefore = bus->polkitChecks().size();
    QProcess lift;
    startAsAnotherUser(lift, "LiftKillSwitch");
    QTRY_VERIFY_WITH_TIMEOUT(bus->polkitChecks().size() > checksBefore, 10000);
    QVERIFY(bus->polkitChecks().last().startsWith("org.corvane.helper.lift-kill-switch\t"));
    QCOMPARE(putBlock().type(), QDBusMessage::ReplyMessage);
    const int nftBefore = nftCalls().size();

    QVERIFY(lift.waitForFinished(20000));
    QVERIFY(lift.exitCode() != 0);
    QVERIFY(bus->polkitChecks().last().startsWith("org.corvane.helper.manage-others-tunnel\t"));
    QCOMPARE(nftCalls().size(), nftBefore);
    QCOMPARE(call("LiftKillSwitch").type(), QDBusMessage::ReplyMessage);
}

// A lift the firewall refused leaves the block in force, as the helper says and remembers: it
// stays for it, and the block is still the member's.
void TestHelperService::aLiftTheFirewallRefusesKeepsTheBlock()
{
    QCOMPARE(putBlock().type(), QDBusMessage::ReplyMessage);
    setToolAnswer("nft-exit", "1");
    const QDBusMessage refused = call("LiftKillSwitch");
    removeToolAnswer("nft-exit");
    QCOMPARE(refused.errorName(), QString(HelperInterface::failedError));

    const qint64 helper = bus->helperProcessId();
    QTest::qWait(1500);
    QCOMPARE(bus->helperProcessId(), helper);
    bus->setPolkitAnswer(true, "org.corvane.helper.manage-others-tunnel", false);
    QVERIFY(!callAsAnotherUser("LiftKillSwitch"));
    QVERIFY(bus->polkitChecks().last().startsWith("org.corvane.helper.manage-others-tunnel\t"));
    QCOMPARE(call("LiftKillSwitch").type(), QDBusMessage::ReplyMessage);
}

// A user polkit refuses, calling over and over, does not keep the helper past its idle time.
void TestHelperService::refusedCallsDoNotKeepTheHelper()
{
    QCOMPARE(call("Status").type(), QDBusMessage::ReplyMessage);
    const qint64 helper = bus->helperProcessId();
    QVERIFY(helper > 0);
    bus->setPolkitAnswer(false);
    QElapsedTimer calling;
    calling.start();
    // The idle time is a second; a call every 300 ms restarted it before.
    while (bus->helperProcessId() == helper && calling.elapsed() < 15000) {
        QVERIFY(!callAsAnotherUser("Status"));
        QTest::qWait(300);
    }
    QVERIFY(bus->helperProcessId() != helper);
}

// A user polkit refuses floods the helper with calls of 30 MiB and dozens of small ones, while
// the calls polkit holds are not yet answered: the owner's lift is answered meanwhile, each
// flooding call is refused as it should be, and the helper's memory comes back.
void TestHelperService::aFloodNeverKeepsTheOwnerWaiting()
{
    QCOMPARE(putBlock().type(), QDBusMessage::ReplyMessage);
    const qint64 helper = bus->helperProcessId();
    const auto residentKiB = [helper] {
        QFile status(QStringLiteral("/proc/%1/status").arg(helper));
        status.open(QIODevice::ReadOnly);
        const QString text = QString::fromLatin1(status.readAll());
        return text.section("VmRSS:", 1).section("kB", 0, 0).trimmed().toLongLong();
    };
    const qint64 residentBefore = residentKiB();
    // The flooding user's calls are held by polkit for a while, then refused.
    bus->setPolkitAnswer(true, "org.corvane.helper.manage-others-tunnel", false, 6000);
    const int checksBefore = bus->polkitChecks().size();
    QProcess flood;
    flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    flood.start(QStandardPaths::findExecutable("setpriv", {"/usr/bin", "/bin"}),
                {"--reuid=65534", "--regid=65534", "--clear-groups", FLOOD_HELPER_PROGRAM, "3",
                 QString::number(30 * 1024 * 1024), "50"});
    const int held = HelperService::maximumAuthorizationsPerUser;
    QTRY_COMPARE_WITH_TIMEOUT(bus->polkitChecks().size(), checksBefore + held, 20000);

    QElapsedTimer answered;
    answered.start();
    const QDBusMessage lift = call("LiftKillSwitch");
    qInfo() << "The owner's lift was answered in" << answered.elapsed() << "ms";
    QCOMPARE(lift.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(flood.state(), QProcess::Running);
    QVERIFY(!nftCalls().last().contains("chain output"));

    QVERIFY(flood.waitForFinished(30000));
    QCOMPARE(
        QString::fromUtf8(flood.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
        QStringList({QStringLiteral("%1 %2").arg(HelperInterface::busyError).arg(50 - held),
                     QStringLiteral("%1 3").arg(HelperInterface::invalidArgumentsError),
                     QStringLiteral("%1 %2").arg(HelperInterface::notAuthorizedError).arg(held)}));
    QCOMPARE(call("Status").type(), QDBusMessage::ReplyMessage);
    QCOMPARE(bus->helperProcessId(), helper);
    const qint64 residentAfter = residentKiB();
    qInfo() << "Resident memory before the flood" << residentBefore << "KiB, after" << residentAfter
            << "KiB";
    QVERIFY2(residentAfter < residentBefore + 16 * 1024, "the flood's memory is given back");
}

// The helper says when the tunnel it holds came up and when it ended from under it, with nothing
// of the tunnel in what it says; its owner reads how it stands, and another user cannot.
void TestHelperService::aTunnelEndingUnderTheHelperIsSaid()
{
    // The client listens from its start, whether a helper runs then or not; one that ran leaves
    // when it has nothing to keep, and the bus starts another for the install.
    QCOMPARE(call("Status").type(), QDBusMessage::ReplyMessage);
    HelperProxy helper(HelperInterface::serviceName, HelperInterface::objectPath,
                       QDBusConnection::systemBus());
    QSignalSpy changes(&helper, &HelperProxy::TunnelChanged);
    QTRY_COMPARE_WITH_TIMEOUT(bus->helperProcessId(), 0, 10000);
    QCOMPARE(call("Install", {QString::fromUtf8(sampleConfig())}).arguments(),
             QVariantList({0, QString()}));
    QTRY_VERIFY(!changes.isEmpty());
    const QVariantList holding{true, qulonglong(1000), qulonglong(500), qlonglong(1760000000)};
    QTRY_COMPARE(call("Status").arguments(), holding);
    const uint revision = helper.revision();

    changes.clear();
    setToolAnswer("handshakes", "");
    setToolAnswer("tunnel-ended", "1");
    // The helper holds the tunnel until its watch has missed it twice; the handshakes' change
    // may be said before that. Once it answers that the tunnel is down, the end has been said.
    QTRY_COMPARE_WITH_TIMEOUT(call("Status").arguments(),
                              QVariantList({false, qulonglong(0), qulonglong(0), qlonglong(-1)}),
                              10000);
    QTRY_VERIFY(helper.revision() > revision);
    QTRY_VERIFY(!changes.isEmpty());
    QCOMPARE(changes.last(), QVariantList());
    bus->setPolkitAnswer(true, "org.corvane.helper.manage-others-tunnel", false);
    QVERIFY(!callAsAnotherUser("Status"));

    // What is left of it (its file) goes at its owner's removal, as ever.
    bus->setPolkitAnswer(true);
    setToolAnswer("handshakes", "key\t1760000000\n");
    removeToolAnswer("tunnel-ended");
    QCOMPARE(call("Remove").type(), QDBusMessage::ReplyMessage);
    QVERIFY(!QFile::exists(runtimeDirectory.filePath("vpn_wg0.conf")));
}

// An install whose tool hangs is ended, with what it started, at its deadline and answered as
// failed; the helper answers other calls meanwhile and holds no tunnel after it.
void TestHelperService::aHungInstallEndsAtItsDeadline()
{
    const auto installs = [this] {
        return fakes->calls().filter(QRegularExpression("^wg-quick\\tup\\t")).size();
    };
    const int installsBefore = installs();
    setToolAnswer("wg-quick-hangs", "1");
    QDBusMessage install =
        QDBusMessage::createMethodCall(HelperInterface::serviceName, HelperInterface::objectPath,
                                       HelperInterface::interfaceName, "Install");
    install.setArguments({QString::fromUtf8(sampleConfig())});
    QStringList answered;
    QDBusPendingCallWatcher watcher(QDBusConnection::systemBus().asyncCall(install, 20000));
    connect(&watcher, &QDBusPendingCallWatcher::finished, this, [&] { answered << "Install"; });
    QTRY_COMPARE_WITH_TIMEOUT(installs(), installsBefore + 1, 5000);
    QCOMPARE(call("Status").type(), QDBusMessage::ReplyMessage);
    answered << "Status";
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 2, 15000);
    removeToolAnswer("wg-quick-hangs");
    QCOMPARE(answered, (QStringList{"Status", "Install"}));
    QCOMPARE(watcher.reply().arguments().value(0).toInt(), -1);
    QCOMPARE(call("Status").arguments().value(0).toBool(), false);
    // The hung tool went with the install: nothing of it is left running.
    const QString hungTool = "wg-quick up " + runtimeDirectory.filePath("vpn_wg0.conf");
    QVERIFY(QProcess::execute("pgrep", {"-f", "-x", ".*" + hungTool}) != 0);
}

// Reading the tunnel's counters never holds the helper: a call that comes while a slow tool reads
// them is answered first, and the reading is answered when the tool is done.
void TestHelperService::aSlowReadingHoldsNoOtherCall()
{
    QCOMPARE(call("Install", {QString::fromUtf8(sampleConfig())}).arguments(),
             QVariantList({0, QString()}));
    const auto readings = [this] {
        return fakes->calls().filter(QRegularExpression("\\ttransfer$")).size();
    };
    const int readingsBefore = readings();
    setToolAnswer("transfer-delay", "2000");
    QDBusMessage status =
        QDBusMessage::createMethodCall(HelperInterface::serviceName, HelperInterface::objectPath,
                                       HelperInterface::interfaceName, "Status");
    QStringList answered;
    QDBusPendingCallWatcher watcher(QDBusConnection::systemBus().asyncCall(status, 20000));
    connect(&watcher, &QDBusPendingCallWatcher::finished, this, [&] { answered << "Status"; });
    QTRY_COMPARE_WITH_TIMEOUT(readings(), readingsBefore + 1, 5000);
    const QDBusMessage introspection = QDBusConnection::systemBus().call(
        QDBusMessage::createMethodCall(HelperInterface::serviceName, HelperInterface::objectPath,
                                       "org.freedesktop.DBus.Introspectable", "Introspect"),
        QDBus::Block, 20000);
    QCOMPARE(introspection.type(), QDBusMessage::ReplyMessage);
    answered << "Introspect";
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 2, 15000);
    removeToolAnswer("transfer-delay");
    QCOMPARE(answered, (QStringList{"Introspect", "Status"}));
    QCOMPARE(watcher.reply().arguments(),
             QVariantList({true, qulonglong(1000), qulonglong(500), qlonglong(1760000000)}));
    QCOMPARE(call("Remove").type(), QDBusMessage::ReplyMessage);
}

QTEST_GUILESS_MAIN(TestHelperService)
#include "TestHelperService.moc"
