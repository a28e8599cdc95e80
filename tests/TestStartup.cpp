/*
 * Tests the program's start-up: the font it installs, the main window's fixed frameless shape and
 * its first page, the brand lookup with one retry against a scripted HTTP service, the version
 * taken from the build, and the real executable run as a child process for its command-line
 * options and for termination signals. initTestCase exports the scripted service's URLs before any
 * window is built, so every MainWindow made later talks to it. The signal test starts the built
 * program with its XDG folders inside a temporary home. It then reads the shared FakePrograms log
 * to see which firewall commands the child ran before and after the signal.
 */
#include "FakePrograms.h"
#include "ScriptedHttpServer.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "network/NetworkManager.h"
#include "ui/SettingsWindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QStackedWidget>
#include <QtTest>

#include <csignal>

#include <unistd.h>

// QTest runs the private slots in declaration order, and the two members live for the whole run,
// so requests and fake calls pile up across test functions unless a test clears them or counts
// from a mark.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void missingFontLeavesThePlatformFont();
    void builtInFontBecomesApplicationFontAndRoboto();
    void mainWindowShowsTheLoadingPage();
    void mainWindowResolvesTheBrandAtOnceAndRetries();
    void versionComesFromTheBuild();
    void commandLineOptions_data();
    void commandLineOptions();
    void terminationSignalsLeaveThroughTheShutDown_data();
    void terminationSignalsLeaveThroughTheShutDown();

private:
    // Scripted HTTP server whose URLs initTestCase exports. A test that scripts replies calls
    // clear() first, so queued replies and logged requests from earlier tests do not count.
    ScriptedHttpServer service;
    // Log of calls to the fake tools. The child program's nft calls appear here too, which is why
    // the signal test counts only the entries after its own mark.
    FakePrograms fakes;
};

// Runs once, before the first test. The variables set here are read by every MainWindow built
// later, and the signal test passes them to its child process through systemEnvironment().
void TestStartup::initTestCase()
{
    initResourceTree();
    qputenv("CORVANE_ACCOUNT_API_URL", service.url("/graphql").toUtf8());
    qputenv("CORVANE_VPN_API_URL", service.url().toUtf8());
    qputenv("CORVANE_BRAND_DOMAIN", "brand.test");
}

// A resource path with no font behind it must fail, leaving the application font and the
// substitution table as they were. This case must run before the built-in font is installed, which
// declaration order ensures.
void TestStartup::missingFontLeavesThePlatformFont()
{
    const QFont before = QApplication::font();
    QVERIFY(!installApplicationFont(":/fonts/missing.ttf"));
    QCOMPARE(QApplication::font(), before);
    QVERIFY(QFont::substitutes("Roboto").isEmpty());
}

void TestStartup::builtInFontBecomesApplicationFontAndRoboto()
{
    // With no path, the built-in font is installed. It must become both the application font's
    // family and the substitute for the family asked for next, compared in lower case.
    QVERIFY(installApplicationFont());
    QCOMPARE(QApplication::font().family(), QStringLiteral("Roboto Condensed"));
    QCOMPARE(QFont::substitute("Roboto").toLower(), QStringLiteral("roboto condensed"));
}

void TestStartup::mainWindowShowsTheLoadingPage()
{
    // The window is fixed at 411 x 914: minimum and maximum equal the size, so it cannot be
    // resized.
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(411, 914));
    QCOMPARE(window.minimumSize(), QSize(411, 914));
    QCOMPARE(window.maximumSize(), QSize(411, 914));
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(window.windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    QCOMPARE(window.windowTitle(), QStringLiteral("Corvane"));
    QVERIFY(!window.windowIcon().isNull());

    // Rounded corners: the corner pixel is outside the mask, the centre inside.
    QVERIFY(!window.mask().contains(QPoint(0, 0)));
    // (410, 913) is the bottom-right pixel, the last one in each direction of a 411 x 914 window,
    // and (205, 457) lies near the centre.
    QVERIFY(!window.mask().contains(QPoint(410, 913)));
    QVERIFY(window.mask().contains(QPoint(205, 457)));
    // A top-edge pixel 18 from the left is inside the mask, so the corner's rounding ends before
    // that point.
    QVERIFY(window.mask().contains(QPoint(18, 0)));

    auto *stack = window.findChild<QStackedWidget *>("stackedWidget");
    QVERIFY(stack);
    // Four pages in a fixed order, with the loading page current at start.
    QCOMPARE(stack->count(), 4);
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageLoading"));
    const QStringList pages = {"pageLoading", "pageMessage", "pageLogin", "pageMain"};
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(stack->widget(i)->objectName(), pages.at(i));

    auto *message = window.findChild<QLabel *>("labelLoadingMessage");
    QVERIFY(message && message->isVisible());
    QCOMPARE(message->text(), QStringLiteral("Loading..."));

    auto *border = window.findChild<QFrame *>("windowLightBorder");
    QVERIFY(border);
    QCOMPARE(border->geometry(), QRect(0, 0, 411, 914));
    // The border frame covers the whole window but lets mouse clicks through to the widgets
    // beneath it.
    QVERIFY(border->testAttribute(Qt::WA_TransparentForMouseEvents));
}

void TestStartup::mainWindowResolvesTheBrandAtOnceAndRetries()
{
    // The first lookup is answered 503 and the second succeeds, so a resolved brand proves that a
    // retry happened.
    service.clear();
    service.script("POST", "/graphql", 503, "{}");
    service.script("POST", "/graphql", 200,
                   R"({"data":{"brandByDomain":{"id":"brand-42","name":"Corvane"}}})");
    MainWindow window;
    auto *network = window.findChild<NetworkManager *>();
    QVERIFY(network);
    // A 50 ms retry keeps the second request well inside the 5 s wait. The spy, attached after
    // construction, still catches the result because replies arrive only while wait() runs the
    // event loop.
    network->setBrandLookupRetryInterval(50);
    QSignalSpy resolved(network, &NetworkManager::brandIdReceived);
    QVERIFY(resolved.wait(5000));
    QCOMPARE(resolved.first().at(0).toString(), QStringLiteral("brand-42"));
    const auto requests = service.requestsTo("/graphql");
    // Exactly two requests: one retry after the failure, and none after the success.
    QCOMPARE(requests.size(), 2);
    for (const auto &request : requests)
        QVERIFY(request.body.contains(R"(brandByDomain(domain: \"brand.test\"))"));
}

void TestStartup::versionComesFromTheBuild()
{
    // The version comes from the build's version macro. The settings label must show it with a
    // space on each side, not as part of a longer number.
    applyApplicationVersion();
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(CORVANE_PROJECT_VERSION));
    SettingsWindow settings;
    QVERIFY(settings.findChild<QLabel *>("labelAppVersion")
                ->text()
                .contains(QStringLiteral(" " CORVANE_PROJECT_VERSION " ")));
}

void TestStartup::commandLineOptions_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("output");
    // --version prints the name and version plus a newline. --help only has to start with the
    // usage header, so the help text may grow.
    QTest::newRow("--version") << "--version"
                               << "corvane " CORVANE_PROJECT_VERSION "\n";
    QTest::newRow("--help") << "--help"
                            << "Usage: ";
}

// Both answer and exit at once, without the window or the single-instance guard.
void TestStartup::commandLineOptions()
{
    QFETCH(QString, option);
    QFETCH(QString, output);
    QProcess program;
    // The built executable runs as a separate process, and 10 s leaves room for a slow start.
    program.start(CORVANE_EXECUTABLE, {option});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(QString::fromUtf8(program.readAllStandardOutput()).startsWith(output),
             qPrintable(option));
}

void TestStartup::terminationSignalsLeaveThroughTheShutDown_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// A log-out or a system shut-down ends the program as a quit does: the block it put in force
// with the switch on is lifted on the way out, and it exits normally.
void TestStartup::terminationSignalsLeaveThroughTheShutDown()
{
    // Putting and lifting the firewall block needs root rights, so without them the case is
    // skipped.
    if (::geteuid() != 0)
        QSKIP("runs the firewall tool itself only with the rights; the helper's case is elsewhere");
    QFETCH(int, signalNumber);
    QTemporaryDir home;
    // The settings file is written into the folder the program reads once XDG_CONFIG_HOME points
    // at home/config below.
    QVERIFY(QDir().mkpath(home.filePath("config/Ostrel Limited")));
    QFile settings(home.filePath("config/Ostrel Limited/Corvane.conf"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[data1]\n7=true\n");
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the window run with no display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // Each XDG folder is placed under the temporary home as its lowercased name. For example,
    // XDG_STATE_HOME becomes home/xdg_state_home, where the log is read later.
    for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        environment.insert(folder, home.filePath(QString::fromLatin1(folder).toLower()));
    // This overrides the loop's value so that the config home is the folder that holds the
    // settings file written above.
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_RUNTIME_DIR", home.path());
    environment.insert("TMPDIR", home.path());
    // The fakes' log already holds earlier tests' calls, so only entries after this mark belong to
    // this run.
    const int callsBefore = fakes.calls().size();
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(CORVANE_EXECUTABLE, QStringList());
    QVERIFY(program.waitForStarted(10000));
    // The lambda re-reads the log on each call. The pattern keeps entries starting with nft and a
    // tab, the log's program-then-arguments format.
    const auto nftCalls = [&] {
        return fakes.calls().mid(callsBefore).filter(QRegularExpression("^nft\\t"));
    };
    // The first nft call may take a while after start. Its last call must put a drop policy, which
    // means the block is in force before the signal is sent.
    QTRY_VERIFY_WITH_TIMEOUT(!nftCalls().isEmpty(), 20000);
    QVERIFY(nftCalls().last().contains("policy drop"));
    QVERIFY(::kill(pid_t(program.processId()), signalNumber) == 0);
    QVERIFY(program.waitForFinished(20000));
    // A normal exit with code 0 shows that the signal was handled by the quit path rather than
    // ending the process by default.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The last firewall call lifts the block on the way out.
    QVERIFY(nftCalls().last().contains("delete table inet VPNKillSwitchAllow"));
    QVERIFY(program.readAllStandardError().contains("Quitting"));

    // The run's log opens with the start line, and every line names its level and category.
    QFile log(home.filePath("xdg_state_home/corvane/corvane.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // The first log line carries the info level, the app category and a three-part version in its
    // start text, and it ends with the running Qt version.
    QVERIFY2(lines.first().contains(
                 QRegularExpression(R"( info corvane\.app: Corvane \d+\.\d+\.\d+ starting on )")),
             qPrintable(lines.first()));
    QVERIFY(lines.first().endsWith(QStringLiteral("Qt %1").arg(qVersion())));
    // Each line has a non-space timestamp ending in Z or a ±hh:mm offset, one of four levels, and
    // a category followed by a colon.
    const QRegularExpression line(R"(^\S+(Z|[+-]\d\d:\d\d) (debug|info|warning|critical) \S+: )");
    for (const QString &text : lines)
        QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
}

QTEST_MAIN(TestStartup)
#include "TestStartup.moc"
