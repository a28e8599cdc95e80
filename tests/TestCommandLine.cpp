/*
 * Runs the real command-line program against a client built inside this process and signed in to a
 * local demo service. Fake wg-quick, nft and ping record each call and can be scripted. Each test
 * starts from emptied settings and fresh fakes, builds the window, activation channel and remote
 * control in startClient() when it needs a client, and cleanup() tears them down. corvane() starts
 * the program and waits on its finished signal, so this process's event loop keeps serving the
 * channel. Checks cover exit codes, the stdout and stderr text, the JSON status and which fake
 * tools were called.
 */
#include "ClientSetUp.h"
#include "DemoService.h"
#include "FakePrograms.h"
#include "app/ActivationChannel.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/RemoteControl.h"
#include "app/Startup.h"
#include "controllers/ConnectionController.h"
#include "i18n/LanguageManager.h"
#include "platform/ActivationChannelName.h"
#include "platform/NetworkMonitor.h"
#include "servers/ServerListModel.h"
#include "session/Session.h"
#include "storage/AppSettings.h"
#include "storage/CredentialVault.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

// The command line against a client that runs in this process, signed in to the demo service,
// with fake tunnel and firewall tools: each command as a member types it, through the real
// program, and each exit code it documents.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestLines_data();
    void requestLines();
    void withoutAClientNothingIsDone_data();
    void withoutAClientNothingIsDone();
    void beforeSignInAConnectIsNotDone();
    void aMembersDayFromTheCommandLine();
    void anUnknownLocationIsRefused();
    void aLocationGoesToItsFastestServer();
    void failuresAreSaidInTheMembersLanguage_data();
    void failuresAreSaidInTheMembersLanguage();
    void withoutANetworkAConnectSaysSo();
    void anOutcomeThatTakesTooLongTimesOut();
    void aConnectStartsTheClientInTheTray_data();
    void aConnectStartsTheClientInTheTray();
    void badRequestsAreRefusedWithoutHarm_data();
    void badRequestsAreRefusedWithoutHarm();
    void anotherUsersProcessIsRefused();
    void withoutARuntimeFolderTheChannelIsTheMembersOwn();

private:
    struct Run {
        // Stays -1 when corvane() gave up and killed the program.
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run corvane(const QStringList &arguments, int timeoutMs = 30000);
    QJsonObject status();
    void startClient();
    void signIn();
    // Ends the client a command started (SIGTERM, as a session's end would), once it is gone.
    void endStartedClient();
    // One raw line to the channel, as any program could send it; the answer line, if any.
    QByteArray rawRequest(const QByteArray &bytes);

    // home holds the config, data and state folders; runtime is the run's XDG_RUNTIME_DIR, where
    // the channel socket lives.
    QTemporaryDir home;
    QTemporaryDir runtime;
    std::unique_ptr<DemoService> demo;
    std::unique_ptr<FakePrograms> fakes;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ActivationChannel> channel;
    std::unique_ptr<RemoteControl> remoteControl;
};

void TestCommandLine::initTestCase()
{
    initResourceTree();
    runToolsFromPath();
    // Registering the type lets QSignalSpy record the ExitStatus argument of QProcess::finished.
    qRegisterMetaType<QProcess::ExitStatus>();
    // The environment is set before any client or program starts. The started program inherits it,
    // so both sides agree on the settings and the channel path.
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    keepRuntimeFilesUnder(home);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("CORVANE_BRAND_DOMAIN", "corvane.example");
    demo = std::make_unique<DemoService>();
    // The demo service's log becomes the failure message, so a failed start shows why.
    QVERIFY2(demo->isRunning(), qPrintable(demo->log()));
    demo->exportEndpoints();
}

void TestCommandLine::init()
{
    // Waiting first keeps a write still queued from the last test from refilling the store after
    // the clear.
    AppSettings::waitForWrites();
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Ostrel Limited", "Corvane").clear();
    // A new set of fakes per test means calls() begins empty.
    fakes = std::make_unique<FakePrograms>();
}

void TestCommandLine::cleanup()
{
    // The channel goes first because it holds a raw pointer to the remote control. The remote
    // control goes next, since it was made from the window's session.
    channel.reset();
    remoteControl.reset();
    window.reset();
    fakes.reset();
}

TestCommandLine::Run TestCommandLine::corvane(const QStringList &arguments, int timeoutMs)
{
    QProcess program;
    // A spy's wait runs the event loop, which waitForFinished() would not, so the client here can
    // answer the program.
    QSignalSpy finished(&program, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    program.start(CORVANE_EXECUTABLE, arguments);
    // The client in this process answers while the command waits.
    if (!finished.wait(timeoutMs)) {
        program.kill();
        // Killing and reaping the program means none outlives the test; the empty Run then has
        // exit code -1.
        program.waitForFinished();
        return {};
    }
    return {program.exitCode(), program.readAllStandardOutput(), program.readAllStandardError()};
}

QJsonObject TestCommandLine::status()
{
    const Run run = corvane({"status", "--json"});
    // A reply that is not a JSON object gives an empty object, so every value() on it reads as
    // undefined: false, empty or null.
    return QJsonDocument::fromJson(run.out).object();
}

void TestCommandLine::startClient()
{
    window = std::make_unique<MainWindow>();
    channel = std::make_unique<ActivationChannel>();
    // The remote control works on the window's session and must exist before the channel is handed
    // it.
    remoteControl = std::make_unique<RemoteControl>(window->clientSession());
    remoteControl->setLanguageManager(window->languages());
    channel->setRemoteControl(remoteControl.get());
    window->show();
}

void TestCommandLine::signIn()
{
    auto *pages = window->findChild<QStackedWidget *>("stackedWidget");
    // The login page must be current before typing, since the window may show another page while
    // it starts.
    QTRY_COMPARE_WITH_TIMEOUT(pages->currentWidget()->objectName(), QString("pageLogin"), 10000);
    QTest::keyClicks(window->findChild<QLineEdit *>("lineEditEmail"), "demo@corvane.test");
    QTest::keyClicks(window->findChild<QLineEdit *>("lineEditPassword"), "demo-password");
    QTest::mouseClick(window->findChild<QPushButton *>("pushButtonLogIn"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(pages->currentWidget()->objectName(), QString("pageMain"), 10000);
}

QByteArray TestCommandLine::rawRequest(const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(Platform::activationChannelName());
    if (!socket.waitForConnected(5000))
        return "not connected";
    socket.write(bytes);
    QSignalSpy disconnected(&socket, &QLocalSocket::disconnected);
    // Waits up to 5 s for the client to close the connection, then reads whatever it wrote before.
    disconnected.wait(5000);
    return socket.readAll();
}

void TestCommandLine::requestLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("status") << QByteArray("status\n") << true;
    QTest::newRow("connect anywhere") << QByteArray("connect\n") << true;
    // A location may contain spaces; the rest of the line after the command is its argument.
    QTest::newRow("connect to a city of two words") << QByteArray("connect New York\n") << true;
    QTest::newRow("kill switch on") << QByteArray("kill-switch on\n") << true;
    QTest::newRow("local network off") << QByteArray("local-network off\n") << true;
    QTest::newRow("no newline") << QByteArray("status") << false;
    QTest::newRow("unknown") << QByteArray("reboot\n") << false;
    QTest::newRow("status with an argument") << QByteArray("status now\n") << false;
    QTest::newRow("kill switch maybe") << QByteArray("kill-switch maybe\n") << false;
    QTest::newRow("kill switch without a word") << QByteArray("kill-switch\n") << false;
    QTest::newRow("connect to blanks") << QByteArray("connect   \n") << false;
    QTest::newRow("two lines") << QByteArray("status\ndisconnect\n") << false;
    // The explicit length 11 keeps the zero byte inside the array.
    QTest::newRow("a zero byte") << QByteArray("connect N\0L\n", 11) << false;
    // This row rejects a 300-character location as too long.
    QTest::newRow("too long") << QByteArray("connect " + QByteArray(300, 'x') + "\n") << false;
}

// Known commands with the arguments they take, one short line; nothing else.
void TestCommandLine::requestLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, accepted);
    const std::optional<RemoteControl::Request> request = RemoteControl::parse(line);
    QCOMPARE(bool(request), accepted);
    // An accepted request must turn back into exactly the line it came from.
    if (accepted)
        QCOMPARE(RemoteControl::requestLine(*request), line);
}

void TestCommandLine::withoutAClientNothingIsDone_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("status") << QStringList{"status"} << int(CommandLine::NotRunning)
                            << QByteArray();
    // With no client running, only status --json still prints an answer, and it says the client is
    // not running.
    QTest::newRow("status as JSON")
        << QStringList{"status", "--json"} << int(CommandLine::NotRunning)
        << QByteArray("{\"running\":false}\n");
    QTest::newRow("disconnect") << QStringList{"disconnect"} << int(CommandLine::NotRunning)
                                << QByteArray();
    QTest::newRow("kill switch") << QStringList{"kill-switch", "on"} << int(CommandLine::NotRunning)
                                 << QByteArray();
    // Qt's own option and its value are passed over before the command is found.
    QTest::newRow("after Qt's own option and its value")
        << QStringList{"-platform", "offscreen", "status"} << int(CommandLine::NotRunning)
        << QByteArray();
    QTest::newRow("unknown command")
        << QStringList{"reboot"} << int(CommandLine::Usage) << QByteArray();
    QTest::newRow("no such switch position")
        << QStringList{"local-network", "maybe"} << int(CommandLine::Usage) << QByteArray();
    // A time-out of 0 is a usage error, not an instant time-out.
    QTest::newRow("time-out of none")
        << QStringList{"status", "--timeout", "0"} << int(CommandLine::Usage) << QByteArray();
}

void TestCommandLine::withoutAClientNothingIsDone()
{
    QFETCH(QStringList, arguments);
    const Run run = corvane(arguments);
    QTEST(run.exitCode, "exitCode");
    QTEST(run.out, "out");
    // Every run in this table writes an error line that starts with "corvane: ".
    QVERIFY(run.err.startsWith("corvane: "));
    // Nothing reaches a tool, whether the client is missing or the arguments are wrong.
    QVERIFY(fakes->calls().isEmpty());
}

void TestCommandLine::beforeSignInAConnectIsNotDone()
{
    startClient();
    auto *pages = window->findChild<QStackedWidget *>("stackedWidget");
    // The login page shows the client is up but not signed in.
    QTRY_COMPARE_WITH_TIMEOUT(pages->currentWidget()->objectName(), QString("pageLogin"), 10000);
    QCOMPARE(status().value("signedIn").toBool(), false);
    const Run run = corvane({"connect", "Netherlands"});
    QCOMPARE(run.exitCode, int(CommandLine::NotSignedIn));
    QVERIFY2(run.err.contains("not signed in"), run.err.constData());
    QVERIFY(fakes->callsOf("wg-quick").isEmpty());
}

void TestCommandLine::aMembersDayFromTheCommandLine()
{
    startClient();
    signIn();
    QJsonObject before = status();
    QCOMPARE(before.value("running").toBool(), true);
    QCOMPARE(before.value("signedIn").toBool(), true);
    QCOMPARE(before.value("state").toString(), QString("disconnected"));
    // connectedSince is null while disconnected and an ISO date once connected, as checked below.
    QVERIFY(before.value("connectedSince").isNull());
    QCOMPARE(before.value("killSwitch").toBool(), false);

    Run run = corvane({"connect", "Netherlands"});
    QCOMPARE(run.exitCode, int(CommandLine::Done));
    QCOMPARE(run.out, QByteArray("Connected.\n"));
    const QJsonObject connected = status();
    QCOMPARE(connected.value("state").toString(), QString("connected"));
    QCOMPARE(connected.value("location").toObject().value("country").toString(),
             QString("Netherlands"));
    QCOMPARE(connected.value("location").toObject().value("countryCode").toString(), QString("NL"));
    QVERIFY(
        QDateTime::fromString(connected.value("connectedSince").toString(), Qt::ISODate).isValid());
    // The client's own state agrees with the status reply.
    QCOMPARE(window->clientSession()->connection()->currentServer().country,
             QString("Netherlands"));
    // The same location again: nothing to do.
    QCOMPARE(corvane({"connect", "nl"}).exitCode, int(CommandLine::Done));
    // Calls are tab-separated lines; exactly one wg-quick "up" shows the second connect did
    // nothing.
    QCOMPARE(fakes->callsOf("wg-quick").filter("\tup\t").size(), 1);

    QCOMPARE(corvane({"kill-switch", "on"}).exitCode, int(CommandLine::Done));
    QCOMPARE(corvane({"local-network", "on"}).exitCode, int(CommandLine::Done));
    QVERIFY(fakes->callsOf("nft").last().contains("192.168.0.0/16"));
    const QJsonObject blocked = status();
    QCOMPARE(blocked.value("killSwitch").toBool(), true);
    QCOMPARE(blocked.value("blockInForce").toBool(), true);
    QCOMPARE(blocked.value("localNetwork").toBool(), true);

    run = corvane({"disconnect"});
    QCOMPARE(run.exitCode, int(CommandLine::Done));
    const QJsonObject after = status();
    // With the kill switch on, a disconnect leaves the state "blocked" and the counters at 0.
    QCOMPARE(after.value("state").toString(), QString("blocked"));
    QVERIFY(after.value("connectedSince").isNull());
    QCOMPARE(after.value("received").toDouble(), 0.0);

    run = corvane({"status"});
    QCOMPARE(run.exitCode, int(CommandLine::Done));
    // Plain status prints lines meant for people, so it is checked by content.
    QVERIFY2(run.out.contains("State: blocked\n"), run.out.constData());
    QVERIFY2(run.out.contains("Kill switch: on, block in force\n"), run.out.constData());
    QCOMPARE(corvane({"kill-switch", "off"}).exitCode, int(CommandLine::Done));
    // Turning the kill switch off lifts the block.
    QCOMPARE(status().value("blockInForce").toBool(), false);
}

void TestCommandLine::anUnknownLocationIsRefused()
{
    startClient();
    signIn();
    const Run run = corvane({"connect", "Atlantis"});
    QCOMPARE(run.exitCode, int(CommandLine::Refused));
    QCOMPARE(run.err, QByteArray("corvane: No location is named \"Atlantis\".\n"));
    // The refusal comes before any tunnel start.
    QVERIFY(fakes->callsOf("wg-quick").isEmpty());
}

// A country with two servers: the one the latency sweep measured fastest is taken, not the
// first listed.
void TestCommandLine::aLocationGoesToItsFastestServer()
{
    // Paris (127.0.1.4) comes first in the list and answers slowly; Marseille (127.0.1.5) fast.
    fakes->script("ping", "STDOUT_FOR_127_0_1_4", "rtt min/avg/max/mdev = 80/80/80/0 ms\n");
    fakes->script("ping", "STDOUT_FOR_127_0_1_5", "rtt min/avg/max/mdev = 5/5/5/0 ms\n");
    startClient();
    signIn();
    Session *session = window->clientSession();
    // The connect waits until servers 4 and 5 both hold a measured latency, so the choice rests on
    // the scripted ping times.
    QTRY_VERIFY_WITH_TIMEOUT(session->servers()->serverById(4).hasValidLatency() &&
                                 session->servers()->serverById(5).hasValidLatency(),
                             10000);
    // The location is given here by country code.
    const Run run = corvane({"connect", "FR"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(status().value("location").toObject().value("city").toString(),
             QStringLiteral("Marseille"));
}

void TestCommandLine::failuresAreSaidInTheMembersLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QByteArray>("unknown");
    QTest::addColumn<QByteArray>("tunnelFailed");
    QTest::newRow("English") << int(Translation::English)
                             << QByteArray("No location is named \"Atlantis\".")
                             << QByteArray("The tunnel could not be started.");
    QTest::newRow("French") << int(Translation::French)
                            << QByteArray("Aucun lieu ne s'appelle « Atlantis ».")
                            << QByteArray("Le tunnel n'a pas pu être démarré.");
    QTest::newRow("Spanish") << int(Translation::Spanish)
                             << QByteArray("Ninguna ubicación se llama «Atlantis».")
                             << QByteArray("No se pudo iniciar el túnel.");
}

// A command that fails says why in one line, in the words the window uses, in the member's
// language; the JSON keeps its codes for scripts.
void TestCommandLine::failuresAreSaidInTheMembersLanguage()
{
    QFETCH(int, language);
    startClient();
    signIn();
    // Emitting the manager's languageChanged signal directly switches the language.
    window->findChild<LanguageManager *>()->languageChanged(Translation::Language(language));
    Run run = corvane({"connect", "Atlantis"});
    QCOMPARE(run.exitCode, int(CommandLine::Refused));
    QFETCH(QByteArray, unknown);
    QCOMPARE(run.err, "corvane: " + unknown + "\n");

    // The tunnel does not come up: the attempt ends in the window's error.
    fakes->script("wg-quick", QStringLiteral("EXIT_%1").arg(fakes->callsOf("wg-quick").size() + 1),
                  "1");
    // A connect with no location but with --json prints JSON on stdout while stderr still carries
    // the text line.
    run = corvane({"connect", "--json"});
    QCOMPARE(run.exitCode, int(CommandLine::Failed));
    QFETCH(QByteArray, tunnelFailed);
    QCOMPARE(run.err, "corvane: " + tunnelFailed + "\n");
    const QJsonObject reply = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(reply.value("outcome").toString(), QStringLiteral("failed"));
    QCOMPARE(reply.value("status").toObject().value("state").toString(), QStringLiteral("error"));
    QCOMPARE(reply.value("status").toObject().value("reason").toString(),
             QStringLiteral("tunnel-failed"));
    // The window shows the same words as the command's error line.
    QCOMPARE(window->findChild<QLabel *>("labelTunnelProblem")->text(),
             QString::fromUtf8(tunnelFailed));
}

// The attempt waits for the network: the command says so at once, and the client connects once
// the network returns.
void TestCommandLine::withoutANetworkAConnectSaysSo()
{
    startClient();
    signIn();
    // Emitting onlineChanged(false) makes the client take the network as gone without touching the
    // real one.
    emit window->clientSession()->network()->onlineChanged(false);
    const Run run = corvane({"connect", "Netherlands"});
    QCOMPARE(run.exitCode, int(CommandLine::Failed));
    QCOMPARE(run.err,
             QByteArray("corvane: There is no network: Corvane connects once it returns.\n"));
    // No tunnel start is tried while offline.
    QVERIFY(fakes->callsOf("wg-quick").isEmpty());
    // Once the network returns, the waiting attempt goes on to the location asked for.
    emit window->clientSession()->network()->onlineChanged(true);
    QTRY_COMPARE_WITH_TIMEOUT(window->clientSession()->connection()->state(),
                              ConnectionController::State::Connected, 10000);
    QCOMPARE(window->clientSession()->connection()->currentServer().country,
             QString("Netherlands"));
}

// The command gives up; the client goes on and connects.
void TestCommandLine::anOutcomeThatTakesTooLongTimesOut()
{
    startClient();
    signIn();
    // The first wg-quick call is delayed 3000 ms, longer than the one-second --timeout below.
    fakes->script("wg-quick", "DELAY_MS_1", "3000");
    const Run run = corvane({"connect", "--timeout", "1", "Amsterdam"});
    QCOMPARE(run.exitCode, int(CommandLine::TimedOut));
    QVERIFY2(run.err.contains("No outcome within 1 s"), run.err.constData());
    // The client keeps going after the command gives up and connects within 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(window->clientSession()->connection()->state(),
                              ConnectionController::State::Connected, 10000);
}

void TestCommandLine::endStartedClient()
{
    QLocalSocket socket;
    socket.connectToServer(Platform::activationChannelName());
    QVERIFY(socket.waitForConnected(5000));
    // SO_PEERCRED gives the process id at the other end of the socket, which is the client the
    // command started, since none runs in this process here.
    struct ucred peer {};
    socklen_t length = sizeof peer;
    QCOMPARE(::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length),
             0);
    // abort() drops the connection at once, so the client is not left waiting on it.
    socket.abort();
    QCOMPARE(::kill(peer.pid, SIGTERM), 0);
    // The socket file disappears when the client ends; the wait allows 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(Platform::activationChannelName()), 20000);
}

void TestCommandLine::aConnectStartsTheClientInTheTray_data()
{
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("remembered credentials") << true << int(CommandLine::Done);
    QTest::newRow("a sign-in needed") << false << int(CommandLine::NotSignedIn);
}

// With no client running, a connect starts one hidden, which signs in with what it remembers and
// connects; without remembered credentials it says that a sign-in is needed.
void TestCommandLine::aConnectStartsTheClientInTheTray()
{
    QFETCH(bool, remembered);
    const QString email = QStringLiteral("demo@corvane.test");
    // Settings are written here, before the program runs, for the client it starts to read.
    AppSettings::setSwitchState(AppSettings::TrayIcon, true);
    if (remembered) {
        AppSettings::setValue(AppSettings::RememberPassword, true);
        AppSettings::setValue(AppSettings::LastEmail, email);
        AppSettings::setValue(AppSettings::CredentialTarget, email);
        // The vault entry is keyed by the target as stored (encoded), which is what the client
        // reads back.
        QVERIFY(CredentialVault::write(
            email, "demo-password",
            AppSettings::value(AppSettings::CredentialTarget).toByteArray()));
    }
    // A separate process reads the store, so the writes must be on disk first.
    AppSettings::waitForWrites();
    // Starting a client, signing in and connecting can take long on a loaded machine: the
    // command's own deadline is generous, and the test outwaits it.
    const Run run = corvane({"connect", "Netherlands", "--timeout", "120"}, 150000);
    // Either the run succeeds or it says why on stderr.
    QVERIFY2(run.exitCode == 0 || !run.err.isEmpty(), "a failure is said");
    QTEST(run.exitCode, "exitCode");
    if (remembered)
        QCOMPARE(status().value("state").toString(), QString("connected"));
    else
        QVERIFY2(run.err.contains("not signed in"), run.err.constData());
    // Ends the started client so it does not hold the channel in later tests.
    endStartedClient();
}

void TestCommandLine::badRequestsAreRefusedWithoutHarm_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("unknown") << QByteArray("reboot\n");
    QTest::newRow("a switch position it does not know") << QByteArray("kill-switch maybe\n");
    // The explicit length 5 keeps the zero byte inside the array.
    QTest::newRow("binary") << QByteArray("\xff\xfe\x00\x01\n", 5);
    // The request is 4096 bytes with no newline at all; the next row is a 1000-byte line that does
    // end in one.
    QTest::newRow("oversized, no newline") << QByteArray(4096, 'a');
    QTest::newRow("oversized line") << QByteArray(1000, 'a') + '\n';
}

// Answered as refused, nothing done, and the channel still serves the next command.
void TestCommandLine::badRequestsAreRefusedWithoutHarm()
{
    QFETCH(QByteArray, request);
    startClient();
    // No sign-in is needed, since the request must be refused before anything would act on it.
    const QByteArray answer = rawRequest(request);
    QCOMPARE(QJsonDocument::fromJson(answer).object().value("outcome").toString(),
             QString("refused"));
    // The pattern matches calls whose first field is wg-quick or nft.
    QVERIFY(fakes->calls().filter(QRegularExpression("^(wg-quick|nft)\t")).isEmpty());
    // A normal command is still answered after the bad request.
    QCOMPARE(status().value("running").toBool(), true);
}

// A process of another user that reaches the channel (its folder and socket opened to all here)
// gets no answer, and nothing is done.
void TestCommandLine::anotherUsersProcessIsRefused()
{
    // Only root can switch a process to another user.
    if (::geteuid() != 0)
        QSKIP("needs root to run a process as another user");
    startClient();
    const QString channelPath = Platform::activationChannelName();
    // 0x7777 sets every Qt permission flag on the folder and the socket, so the file system lets
    // the other user in and only the client's own check can refuse it.
    QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::Permissions(0x7777)));
    QVERIFY(QFile::setPermissions(channelPath, QFileDevice::Permissions(0x7777)));
    QProcess other;
    QSignalSpy finished(&other, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // Python drops to the user nobody before it opens the channel.
    // The fakes alone are on PATH.
    other.start("/usr/bin/python3", {"-c",
                                     "import os, socket, sys\n"
                                     "os.setgroups([])\n"
                                     "os.setgid(65534)\n"
                                     "os.setuid(65534)\n"
                                     "s = socket.socket(socket.AF_UNIX)\n"
                                     "s.connect(sys.argv[1])\n"
                                     "try:\n"
                                     "    s.sendall(b'kill-switch on\\n')\n"
                                     "    s.settimeout(5)\n"
                                     "    print('answered' if s.recv(4096) else 'closed')\n"
                                     "except (BrokenPipeError, ConnectionResetError):\n"
                                     "    print('closed')\n",
                                     channelPath});
    // Waits up to 15 s; stderr becomes the failure message.
    QVERIFY2(finished.wait(15000), other.readAllStandardError().constData());
    // "closed" means the connection ended without a reply; "answered" would mean the client
    // replied.
    QCOMPARE(other.readAllStandardOutput(), QByteArray("closed\n"));
    // The request was not acted on: the kill switch is still off.
    QVERIFY(!window->clientSession()->connection()->isKillSwitchEnabled());
}

// With no runtime folder of the member's, the channel lies in a folder of the member's own under
// their state folder, which nobody else may enter (never a name in the shared temporary folder,
// which another user could take first), and a command reaches the client there.
void TestCommandLine::withoutARuntimeFolderTheChannelIsTheMembersOwn()
{
    // Saved so it can be restored after the run.
    const QByteArray runtimeFolder = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_STATE_HOME", home.filePath("state").toLocal8Bit());
    startClient();
    // The path is taken now, while the changed environment still applies.
    const QFileInfo channelFile(Platform::activationChannelName());
    const Run run = corvane({"status", "--json"});
    // The environment is restored before any check, so a failing comparison does not leave later
    // tests without a runtime folder.
    qputenv("XDG_RUNTIME_DIR", runtimeFolder);
    qunsetenv("XDG_STATE_HOME");
    QCOMPARE(channelFile.absolutePath(), home.filePath("state/corvane/run"));
    const QFileInfo folder(channelFile.absolutePath());
    // The folder belongs to the running user.
    QCOMPARE(folder.ownerId(), ::getuid());
    // 0x0077 keeps the group and other bits; zero means no one but the owner may enter the folder.
    QCOMPARE(int(folder.permissions() & 0x0077), 0);
    QCOMPARE(run.exitCode, 0);
    // The command reached the client there and got a JSON answer.
    QVERIFY(QJsonDocument::fromJson(run.out).isObject());
}

QTEST_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
