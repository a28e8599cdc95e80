/*
 * Drives the real home screen, its session, tunnel controller and ping manager against fake
 * command-line tools and a scripted HTTP service, and checks what the page shows and what it asks
 * of the service and the tools. init builds a fresh scripted server, fakes, language manager,
 * session and form for every test, and points the client's API URLs at that server through the
 * environment. cleanup tears them down form first, because the form holds the session. Tests
 * script replies and tool output first, then click or invoke slots, and wait with QTRY macros for
 * the asynchronous connect flow to settle. rebuildHome lets a test swap the tool factory or
 * command set for one form.
 */
#include "ClientSetUp.h"
#include "FakePrograms.h"
#include "SampleConfig.h"
#include "ScriptedHttpServer.h"
#include "TunnelStates.h"
#include "app/Startup.h"
#include "controllers/ConnectionController.h"
#include "i18n/LanguageManager.h"
#include "network/NetworkManager.h"
#include "ping/PingManager.h"
#include "ping/PingOutput.h"
#include "platform/CommandSet.h"
#include "servers/RecomendedServerItem.h"
#include "servers/ServerListModel.h"
#include "servers/ServersWindow.h"
#include "session/Session.h"
#include "storage/AppSettings.h"
#include "ui/AccountWindow.h"
#include "ui/ConnectionAnimation.h"
#include "ui/MainForm.h"
#include "ui/SettingsWindow.h"
#include "ui/TunnelStatePresentation.h"
#include "vpn/HelperTunnelTools.h"
#include "vpn/VpnManager.h"
#include "widgets/Contrast.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// A record named after the city, whose country is the city plus a suffix, with one shared country
// code and an address ending in the id. The ping defaults to 0; several tests replace it through
// setPingsAfterOwnSweep.
ServerData server(int id, const QString &city, int ping = 0)
{
    ServerData record;
    record.id = id;
    record.city = city;
    record.name = city;
    record.country = city + QStringLiteral("land");
    record.countryCode = "DE";
    record.serverIp = QStringLiteral("127.0.1.%1").arg(id);
    record.ping = ping;
    return record;
}

// The connect reply carrying the sample configuration as a JSON string.
QByteArray connectReply(const QByteArray &configText = sampleConfig())
{
    // The configuration travels as one JSON string field, so callers can append lines to it to
    // test refusal.
    return QJsonDocument(
               QJsonObject{{"status", "success"}, {"config", QString::fromUtf8(configText)}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// The real home screen with its real tunnel controller and ping manager against fake tools,
// and its service client against the scripted server.
class TestHomeScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void errorReasonsFitTheirLine_data();
    void errorReasonsFitTheirLine();
    void killSwitchTogglesAgree_data();
    void killSwitchTogglesAgree();

    void rates_data();
    void rates();
    void ratesOnScreenAreOfThePollInterval();
    void ratesWaitForTheTunnel_data();
    void ratesWaitForTheTunnel();
    void aServiceClientHandedToThePageIsWiredOnce();
    void thePagesSignalsSayWhatItsConnectionDoes();
    void connectionTime();
    void pillIsClampedAndCentred_data();
    void pillIsClampedAndCentred();
    void connectAndDisconnect();
    void changingLocationWhileConnectedReconnects();
    void autoFallbackTriesTheFastestOthers();
    void refusedConfigurationFallsBack();
    void unreadableProbeLeavesTheLastLatency();
    void aResultForTheCurrentServerTakesItsWholeRecord();
    void fallbackLooksAtEveryServerAndShowsTheOneInUse();
    void choosingWhileConnectingSendsOneRequest();
    void choosingWhileIdleConnectsAtOnce_data();
    void choosingWhileIdleConnectsAtOnce();
    void autoConnectDuringAReconnectSendsOneRequest();
    void unknownFavoriteChangesNoServer();
    void missingHelperIsExplained_data();
    void missingHelperIsExplained();
    void removalThatFailsIsSaid();
    void blockWithoutTheHelperIsSaid_data();
    void blockWithoutTheHelperIsSaid();
    void pingDoneThreshold_data();
    void pingDoneThreshold();
    void favouritesAndAutoConnect_data();
    void favouritesAndAutoConnect();
    void languageChangeWhileConnecting();
    void emptyServerListIsHarmless();
    void aBatchOfResultsEndsAsResultsOneByOne();
    void pagesAreBuiltWhenFirstOpened();

private:
    QString pillText() const { return home->findChild<QLabel *>("labelStatusPillText")->text(); }
    // Reads the colour out of the pill's style sheet: the text after background-color: up to the
    // next semicolon, trimmed. For example, "background-color: red; border: 0" gives red. A value
    // that cannot be parsed gives an invalid QColor, which connectAndDisconnect checks for.
    QColor pillColour() const
    {
        const QString style = home->findChild<QLabel *>("labelStatusPill")->styleSheet();
        return QColor(style.section("background-color:", 1).section(';', 0, 0).trimmed());
    }
    // The test's own latencies; they go in once the form's own sweep has measured every server
    // (the fake ping answers for each), so that none of its results lands over them.
    void setPingsAfterOwnSweep(const QVector<QPair<int, int>> &pings);
    // Reads each record by id, replaces only its ping and writes the whole record back, so every
    // other field keeps its value.
    void setPings(const QVector<QPair<int, int>> &pings);
    // A new home screen built while chooseTools is in force; the defaults return after.
    void rebuildHome(const std::function<void()> &chooseTools);

    // Recreated in init for every test, so scripted replies and recorded requests never carry over
    // from one test to the next.
    std::unique_ptr<ScriptedHttpServer> service;
    std::unique_ptr<FakePrograms> fakes;
    std::unique_ptr<LanguageManager> languages;
    std::unique_ptr<Session> session;
    std::unique_ptr<MainForm> home;
    // Lives as long as the test object, so the client's files stay under it for every test in the
    // case.
    QTemporaryDir dataHome;
};

void TestHomeScreen::initTestCase()
{
    initResourceTree();
    runToolsFromPath();
    // No system bus answers here: a client that asks the helper finds none.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corvane-test-bus");
    keepClientFilesUnder(dataHome);
}

void TestHomeScreen::init()
{
    // Pending setting writes finish before the store is cleared, so none from the previous test
    // lands after the clear.
    AppSettings::waitForWrites();
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Ostrel Limited", "Corvane").clear();
    service = std::make_unique<ScriptedHttpServer>();
    // The environment must name the scripted server before the session and its clients are built
    // below.
    qputenv("CORVANE_ACCOUNT_API_URL", service->url("/graphql").toUtf8());
    qputenv("CORVANE_VPN_API_URL", service->url().toUtf8());
    fakes = std::make_unique<FakePrograms>();
    // Every fake ping prints a summary line, so the form's own latency sweep yields a result for
    // each server.
    fakes->script("ping", "STDOUT", "rtt min/avg/max/mdev = 1/2/3/1 ms\n");
    languages = std::make_unique<LanguageManager>();
    session = std::make_unique<Session>();
    session->setLanguageManager(languages.get());
    // The form takes the session's address, so the session must outlive it. cleanup destroys the
    // two in reverse order.
    home = std::make_unique<MainForm>(session.get());
    home->setLanguageManager(languages.get());
    home->show();
}

void TestHomeScreen::cleanup()
{
    // The form goes first, then the session it points to, then the language manager both were
    // given.
    home.reset();
    session.reset();
    languages.reset();
    fakes.reset();
    service.reset();
}

void TestHomeScreen::rebuildHome(const std::function<void()> &chooseTools)
{
    // The old form and session are destroyed before chooseTools runs, so the new session is built
    // under the chosen tools.
    home.reset();
    session.reset();
    chooseTools();
    session = std::make_unique<Session>();
    session->setLanguageManager(languages.get());
    home = std::make_unique<MainForm>(session.get());
    // The defaults come back once the new session and form exist, so only the objects built inside
    // this call see chooseTools.
    VpnManager::setToolsFactory(VpnManager::localTools);
    Platform::CommandSet::use(Platform::CommandSet::native().kind());
    home->setLanguageManager(languages.get());
}

void TestHomeScreen::setPingsAfterOwnSweep(const QVector<QPair<int, int>> &pings)
{
    // True once every server in the model reports a valid latency. The wait below allows 10 s and
    // fails the test before any ping is set.
    const auto everyServerMeasured = [this] {
        const QVector<ServerData> servers = session->servers()->allServers();
        return std::all_of(servers.begin(), servers.end(), [this](const ServerData &server) {
            return session->servers()->serverById(server.id).hasValidLatency();
        });
    };
    QVERIFY(QTest::qWaitFor(everyServerMeasured, 10000));
    setPings(pings);
}

void TestHomeScreen::setPings(const QVector<QPair<int, int>> &pings)
{
    for (const auto &ping : pings) {
        ServerData record = session->servers()->serverById(ping.first);
        record.ping = ping.second;
        session->servers()->updateServer(record);
    }
}

// Bytes become megabits over the interval. 1250 bytes are 10,000 bits, so 0.01 Mb in 1 s.
// 1,543,125 bytes are 12.345 Mb, shown as 12.3. 18,825,000 bytes are 150.6 Mb, shown as 151.
void TestHomeScreen::rates_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<qint64>("intervalMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.005 Mb in a second") << quint64(625) << qint64(1000) << "0 Mbps";
    QTest::newRow("0.01 Mb in a second") << quint64(1250) << qint64(1000) << "0.01 Mbps";
    QTest::newRow("12.345 Mb in a second") << quint64(1543125) << qint64(1000) << "12.3 Mbps";
    QTest::newRow("150.6 Mb in a second") << quint64(18825000) << qint64(1000) << "151 Mbps";
    QTest::newRow("nothing") << quint64(0) << qint64(3000) << "0 Mbps";
    // 3,000,000 bytes are 24,000,000 bits; over 3 s that is 8 Mbps, and over 3.2 s the same bits
    // give 7.5.
    QTest::newRow("3,000,000 bytes over a 3 s poll")
        << quint64(3000000) << qint64(3000) << "8.00 Mbps";
    QTest::newRow("the same bytes over a late poll")
        << quint64(3000000) << qint64(3200) << "7.50 Mbps";
    // A zero interval shows 0 Mbps instead of dividing by zero.
    QTest::newRow("no time measured") << quint64(3000000) << qint64(0) << "0 Mbps";
}

void TestHomeScreen::rates()
{
    QFETCH(quint64, bytes);
    QFETCH(qint64, intervalMs);
    // rateText is static, so the formatting is checked with no form or tunnel involved.
    QTEST(MainForm::rateText(bytes, intervalMs), "text");
}

// A three-second poll that counts 3,000,000 more bytes each time shows 8 Mbps, whatever the
// poll's exact timing; the first poll counts from the tunnel's start.
void TestHomeScreen::ratesOnScreenAreOfThePollInterval()
{
    session->setServers({server(1, "Oslo", 20)});
    service->script("POST", "/api/client/connect", 200, connectReply());
    auto *download = home->findChild<QLabel *>("labelDownloadSpeed");
    QStringList shown;
    QObject recording;
    // Records what the download card says each time the tunnel reports a speed. The connection
    // ends with the recording object when the test returns.
    connect(session->tunnel(), &VpnManager::updateDownloadSpeed, &recording,
            [&] { shown << download->text(); });
    auto *button = home->findChild<QPushButton *>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QTest::mouseClick(button, Qt::LeftButton);
    // The first handshake is read as the tunnel comes up; the polls come after it.
    QTRY_VERIFY_WITH_TIMEOUT(session->tunnel()->hasHandshake(), 5000);
    // Polls are numbered by counting the wg calls made so far. The next two calls print cumulative
    // totals of 3,000,000 and 6,000,000 received bytes, each 3,000,000 more than the reading
    // before it.
    const int nextPoll = fakes->callsOf("wg").size() + 1;
    fakes->script("wg", QStringLiteral("STDOUT_%1").arg(nextPoll), "key\t3000000\t30000\n");
    fakes->script("wg", QStringLiteral("STDOUT_%1").arg(nextPoll + 1), "key\t6000000\t60000\n");
    // One reading is shown per scripted poll. The 15 s bound covers two poll periods with room to
    // spare.
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 15000);
    for (const QString &text : shown) {
        // A coarse timer may fire up to 5 % early; a loaded machine polls late.
        const double megabits = text.section(' ', 0, 0).toDouble();
        // 3,000,000 bytes in 3 s is 8 Mbps. A poll 5 % early, at 2.85 s, gives about 8.42, and a
        // poll at 4 s gives 6, which is where the bounds of 6.0 and 8.5 come from.
        QVERIFY2(megabits >= 6.0 && megabits <= 8.5, qPrintable(text));
    }
}

void TestHomeScreen::ratesWaitForTheTunnel_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("shown");
    // Kinds are carried as ints, so the data table needs no registered enum type.
    QTest::newRow("connecting") << int(TunnelState::Kind::Connecting) << false;
    QTest::newRow("reconnecting") << int(TunnelState::Kind::Reconnecting) << false;
    QTest::newRow("connected") << int(TunnelState::Kind::Connected) << true;
}

// A reading that comes before the peer answered shows nothing: the cards say the same, "—",
// every time a connect is under way.
void TestHomeScreen::ratesWaitForTheTunnel()
{
    QFETCH(int, kind);
    QFETCH(bool, shown);
    // The state is set directly on the form, with no tunnel behind it.
    home->showConnection(tunnelState(TunnelState::Kind(kind)));
    for (const char *slot : {"updateDownloadSpeed", "updateUploadSpeed"})
        QVERIFY(QMetaObject::invokeMethod(home.get(), slot, Q_ARG(quint64, 1250)));
    for (const char *card : {"labelDownloadSpeed", "labelUploadSpeed"}) {
        const QString text = home->findChild<QLabel *>(card)->text();
        QVERIFY2(shown ? text.endsWith("Mbps") : text == QStringLiteral("—"), qPrintable(text));
    }
}

// The session's own client, handed to the page, is not wired a second time: one connect asks
// once. Another client is asked too, and its answer reaches the connection's owner.
void TestHomeScreen::aServiceClientHandedToThePageIsWiredOnce()
{
    session->setServers({server(1, "Oslo", 20)});
    // The page is handed the very client the session already uses. Wiring it a second time would
    // make one click post twice.
    home->setNetworkManager(session->service());
    service->script("POST", "/api/client/connect", 200, connectReply());
    auto *button = home->findChild<QPushButton *>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(session->connection()->state(),
                              ConnectionController::State::Connected, 5000);
    // One click gives exactly one request.
    QCOMPARE(service->requestsTo("/api/client/connect").size(), 1);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(session->connection()->state(),
                              ConnectionController::State::Disconnected, 5000);

    // Both clients are asked; the first answer connects, the other is withdrawn.
    NetworkManager other;
    // A second client handed to the page joins the session's own, so both post on the next
    // connect.
    home->setNetworkManager(&other);
    // Two replies are scripted because both clients post this time.
    service->script("POST", "/api/client/connect", 200, connectReply());
    service->script("POST", "/api/client/connect", 200, connectReply());
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QTest::mouseClick(button, Qt::LeftButton);
    // One request from the first connect plus one from each client makes three.
    QTRY_COMPARE_WITH_TIMEOUT(service->requestsTo("/api/client/connect").size(), 3, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(session->connection()->state(),
                              ConnectionController::State::Connected, 5000);
}

// The page's own signals tell of the connection's requests and of each state it shows; a state
// change asked of the page goes through the connection's owner, which takes no configuration it
// did not ask for.
void TestHomeScreen::thePagesSignalsSayWhatItsConnectionDoes()
{
    session->setServers({server(1, "Oslo", 20)});
    QSignalSpy asked(home.get(), &MainForm::requestVpnConnect);
    QSignalSpy told(home.get(), &MainForm::requestVpnDisconnect);
    QSignalSpy states(home.get(), &MainForm::connectionStateChanged);
    // A configuration nobody asked for. The page must answer it with one disconnect request, and
    // the controller must ignore it.
    emit home->changeConnectionState(ConnectionState::Connecting, sampleConfig());
    // Unasked for: withdrawn on the service, and nothing installed.
    QCOMPARE(told.size(), 1);
    QCOMPARE(session->connection()->state(), ConnectionController::State::Disconnected);
    QCOMPARE(fakes->callsOf("wg-quick").size(), 0);

    service->script("POST", "/api/client/connect", 200, connectReply());
    auto *button = home->findChild<QPushButton *>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(session->connection()->state(),
                              ConnectionController::State::Connected, 5000);
    // One connect request, naming the address of server 1, the only server.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().first().toString(), QStringLiteral("127.0.1.1"));
    // Asked of the page, the disconnect still goes through the controller, which ends Disconnected
    // and sends a second disconnect request.
    emit home->changeConnectionState(ConnectionState::Disconnecting);
    QTRY_COMPARE_WITH_TIMEOUT(session->connection()->state(),
                              ConnectionController::State::Disconnected, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, 5000);
    // The unasked configuration produced no state, so the signals hold only the four states of the
    // asked connect and disconnect.
    QList<int> shown;
    for (const QList<QVariant> &state : states)
        shown << state.first().toInt();
    QCOMPARE(shown, (QList<int>{ConnectionState::Connecting, ConnectionState::Connected,
                                ConnectionState::Disconnecting, ConnectionState::Disconnected}));
}

void TestHomeScreen::connectionTime()
{
    // 3723 s are 1 h 2 min 3 s. 360000 s are 100 h, so the hours field grows past two digits.
    QCOMPARE(MainForm::connectionTimeText(3723), QStringLiteral("01:02:03"));
    QCOMPARE(MainForm::connectionTimeText(0), QStringLiteral("00:00:00"));
    QCOMPARE(MainForm::connectionTimeText(360000), QStringLiteral("100:00:00"));
}

void TestHomeScreen::pillIsClampedAndCentred_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("English") << int(Translation::English);
    QTest::newRow("French") << int(Translation::French);
    QTest::newRow("Spanish") << int(Translation::Spanish);
    QTest::newRow("German, no text") << int(Translation::German);
}

void TestHomeScreen::pillIsClampedAndCentred()
{
    QFETCH(int, language);
    languages->languageChanged(Translation::Language(language));
    // States 0 to 6 are cast to the controller's State, and each is shown with no reason.
    for (const int state : {0, 1, 2, 3, 4, 5, 6}) {
        home->showConnection(
            tunnelState(ConnectionController::State(state), ConnectionController::Reason::None));
        const QRect pill = home->findChild<QLabel *>("labelStatusPill")->geometry();
        // The width is held between 92 and 210, and the pill is centred across 411 pixels with
        // integer division. For example, a pill 100 wide sits at (411 - 100) / 2 = 155.
        QVERIFY(pill.width() >= 92 && pill.width() <= 210);
        QCOMPARE(pill.left(), (411 - pill.width()) / 2);
        QCOMPARE(pill.top(), 88);
        QCOMPARE(pill.height(), 30);
        // Every state's text stands whole inside its pill.
        const QRect text = home->findChild<QLabel *>("labelStatusPillText")->geometry();
        QVERIFY2(pill.contains(text), qPrintable(QString::number(state)));
    }
}

void TestHomeScreen::errorReasonsFitTheirLine_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("English") << int(Translation::English);
    QTest::newRow("French") << int(Translation::French);
    QTest::newRow("Spanish") << int(Translation::Spanish);
}

// Why a connection ended in an error is said under the button, in one line that holds it whole.
void TestHomeScreen::errorReasonsFitTheirLine()
{
    QFETCH(int, language);
    languages->languageChanged(Translation::Language(language));
    using Reason = ConnectionController::Reason;
    auto *line = home->findChild<QLabel *>("labelTunnelProblem");
    // Every error reason in turn must make the line visible with non-empty text.
    for (const Reason reason :
         {Reason::NoHandshake, Reason::TunnelLost, Reason::ServerNotAnswering, Reason::NoNetwork,
          Reason::ConfigurationUnavailable, Reason::TunnelFailed, Reason::NoServer}) {
        home->showConnection(tunnelState(ConnectionController::State::Error, reason));
        QVERIFY(line->isVisible());
        QVERIFY2(!line->text().isEmpty(), qPrintable(QString::number(int(reason))));
        // heightForWidth at the line's own width gives the height the wrapped text needs. Needing
        // no more than the label's height means the text is not clipped.
        QVERIFY2(line->heightForWidth(line->width()) <= line->height(), qPrintable(line->text()));
    }
    // A state with no error hides the line again.
    home->showConnection(tunnelState(ConnectionController::State::Disconnected, Reason::None));
    QVERIFY(!line->isVisible());
}

void TestHomeScreen::killSwitchTogglesAgree_data()
{
    QTest::addColumn<QStringList>("steps");
    // Each step is one action: opening or hiding the settings page, or clicking the home card or
    // the settings row. The last row clicks the card twice before the page has ever been built.
    QTest::newRow("card after the settings were closed")
        << QStringList{"open", "close", "card", "open"};
    QTest::newRow("row, card, row") << QStringList{"open", "row", "close", "card", "open", "row"};
    QTest::newRow("card twice, then the row") << QStringList{"card", "card", "open", "row"};
}

// The kill switch has one owner: after any order of clicks on the home card and the settings row,
// and of the settings page opened and closed, the card, the row, the stored switch and the owner
// say the same; with no tunnel, the pill says whether the block stops the internet.
void TestHomeScreen::killSwitchTogglesAgree()
{
    QFETCH(QStringList, steps);
    ConnectionController *owner = session->connection();
    auto *card = home->findChild<QPushButton *>("pushButtonKillSwitch");
    for (const QString &step : qAsConst(steps)) {
        if (step == "open")
            QVERIFY(QMetaObject::invokeMethod(home.get(), "on_pushButtonSettingsNav_clicked"));
        else if (step == "close")
            home->findChild<SettingsWindow *>()->hide();
        else if (step == "card")
            QTest::mouseClick(card, Qt::LeftButton);
        else
            home->findChild<SettingsWindow *>()
                ->findChild<QPushButton *>("pushButtonKillSwitch")
                ->click();
        // After each step the controller's switch is the value that the stored setting and both
        // toggles must match.
        const bool on = owner->isKillSwitchEnabled();
        QCOMPARE(AppSettings::switchState(AppSettings::KillSwitch), on);
        QCOMPARE(card->isChecked(), on);
        // The settings row is checked only once an open has built the page.
        if (auto *settings = home->findChild<SettingsWindow *>())
            QCOMPARE(settings->findChild<QPushButton *>("pushButtonKillSwitch")->isChecked(), on);
    }
    const bool on = owner->isKillSwitchEnabled();
    // The block is applied asynchronously, so the pill is read only after the change settles.
    QTRY_VERIFY_WITH_TIMEOUT(!session->tunnel()->isKillSwitchChanging(), 5000);
    QCOMPARE(pillText(), on ? QStringLiteral("Blocked by kill switch")
                            : QStringLiteral("Connection not secure"));
}

void TestHomeScreen::connectAndDisconnect()
{
    session->setServers({server(1, "Oslo", 20), server(2, "Rome", 30)});
    service->script("POST", "/api/client/connect", 200, connectReply());
    service->script("POST", "/api/client/disconnect", 200, R"({"status":"success"})");
    // Delays the third wg-quick call by 100 ms.
    fakes->script("wg-quick", "DELAY_MS_3", "100");
    // The peer has not answered yet.
    fakes->script("wg", "STDOUT_FOR_LATEST_HANDSHAKES", "peer\t0\n");
    auto *button = home->findChild<QPushButton *>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);

    QTest::mouseClick(button, Qt::LeftButton);
    // Read straight after the click: the pill already says Connecting, and the button stays
    // disabled while the attempt runs.
    QCOMPARE(pillText(), QStringLiteral("Connecting..."));
    const QColor connecting = pillColour();
    QVERIFY(!button->isEnabled());
    // The tunnel reports Connected before any handshake has happened.
    QTRY_COMPARE_WITH_TIMEOUT(session->tunnel()->connectionState(), int(ConnectionState::Connected),
                              5000);
    // Up, but protecting nothing until a peer answers: the member still sees it connecting.
    QTRY_VERIFY_WITH_TIMEOUT(fakes->callsOf("wg").size() >= 2, 5000);
    QCOMPARE(pillText(), QStringLiteral("Connecting..."));
    QVERIFY(!home->findChild<QLabel *>("labelConnectionTime")->isVisible());
    // A handshake time other than 0 means the peer answered, and the pill turns Protected.
    fakes->script("wg", "STDOUT_FOR_LATEST_HANDSHAKES", "peer\t1700000000\n");
    QTRY_COMPARE_WITH_TIMEOUT(pillText(), QStringLiteral("Protected"), 5000);
    // A connection on its way is told from one that is up by its colour too, and both read.
    QVERIFY(connecting.isValid() && pillColour().isValid());
    QVERIFY(connecting != pillColour());
    for (const QColor &ground : {connecting, pillColour()})
        QVERIFY(Contrast::ratio(Qt::white, ground) >= 4.5);
    auto *time = home->findChild<QLabel *>("labelConnectionTime");
    QVERIFY(time->isVisible());
    QCOMPARE(time->text(), QStringLiteral("00:00:00"));
    QCOMPARE(service->requestsTo("/api/client/connect").size(), 1);
    // The request names server 1, the first in the list.
    QVERIFY(service->requestsTo("/api/client/connect").first().body.contains("127.0.1.1"));

    // Scripts the traffic totals that the status check below reads.
    fakes->script("wg", "STDOUT", "key\t1543125\t625\n");
    QMetaObject::invokeMethod(session->tunnel(), "checkConnectionStatus");
    // checkConnectionStatus reads the tunnel asynchronously, so the cards are read only once that
    // read is done.
    QTRY_VERIFY_WITH_TIMEOUT(!session->tunnel()->isReadingTunnel(), 5000);
    // The tunnel's own measured interval feeds rateText, so the expected text does not depend on
    // when the check ran.
    const qint64 intervalMs = session->tunnel()->transferIntervalMs();
    QCOMPARE(home->findChild<QLabel *>("labelDownloadSpeed")->text(),
             MainForm::rateText(1543125, intervalMs));
    QCOMPARE(home->findChild<QLabel *>("labelUploadSpeed")->text(),
             MainForm::rateText(625, intervalMs));

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(pillText(), QStringLiteral("Disconnecting..."));
    // Disconnecting uses the same colour as connecting.
    QCOMPARE(pillColour(), connecting);
    QTRY_COMPARE_WITH_TIMEOUT(pillText(), QStringLiteral("Connection not secure"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(service->requestsTo("/api/client/disconnect").size(), 1, 5000);
    // A short wait shows that no second disconnect request follows the first.
    QTest::qWait(100);
    QCOMPARE(service->requestsTo("/api/client/disconnect").size(), 1);
    // After disconnecting, the rate cards return to the dash and the timer hides.
    QCOMPARE(home->findChild<QLabel *>("labelDownloadSpeed")->text(), QStringLiteral("—"));
    QVERIFY(!time->isVisible());
}

void TestHomeScreen::changingLocationWhileConnectedReconnects()
{
    session->setServers({server(1, "Oslo", 20), server(2, "Rome", 30)});
    service->script("POST", "/api/client/connect", 200, connectReply());
    auto *button = home->findChild<QPushButton *>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(session->connection()->state(),
                              ConnectionController::State::Connected, 5000);
    // Removals counted so far, so the check below sees the one this reconnect makes.
    const int removalsBefore = fakes->calls().filter("wg-quick\tdown").size();
    // The removal takes a while: the new request waits for it.
    fakes->script("wg-quick",
                  QStringLiteral("DELAY_MS_%1").arg(fakes->calls().filter("wg-quick").size() + 1),
                  "400");

    // Changing the location while connected reconnects, and the controller's current server
    // changes at once.
    QMetaObject::invokeMethod(home.get(), "setCurrentServer", Q_ARG(int, 2));
    QCOMPARE(session->connection()->currentServer().city, QStringLiteral("Rome"));
    // 250 ms into a 400 ms removal, the new request has not been sent yet.
    QTest::qWait(250);
    QCOMPARE(service->requestsTo("/api/client/connect").size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(service->requestsTo("/api/client/connect").size(), 2, 5000);
    QVERIFY(service->requestsTo("/api/client/connect").last().body.contains("127.0.1.2"));
    QVERIFY(fakes->calls().filter("wg-quick\tdown").size() > removalsBefore);
    QTRY_COMPARE_WITH_TIMEOUT(session->connection()->state(),
                              ConnectionController::State::Connected, 5000);
    QCOMPARE(service->requestsTo("/api/client/connect").size(), 2);
    // The new server is stored as the last one used.
    QCOMPARE(AppSettings::value(AppSettings::LastServerId).toInt(), 2);
}

void TestHomeScreen::autoFallbackTriesTheFastestOthers()
{
    // All four servers start at ping 0; their order comes from the pings set after the sweep, 10,
    // 20, 30 and 40 ms for ids 1 to 4.
    session->setServers(
        {server(1, "Alpha"), server(2, "Bravo"), server(3, "Origin"), server(4, "Charlie")});
    QTRY_VERIFY_WITH_TIMEOUT(
        home->findChild<QPushButton *>("pushButtonChangeConnectionState")->isEnabled(), 5000);
    setPingsAfterOwnSweep({{1, 10}, {2, 20}, {3, 30}, {4, 40}});
    // Origin, at 30 ms, is the chosen server the fallback starts from.
    QMetaObject::invokeMethod(home.get(), "setCurrentServer", Q_ARG(int, 3));
    QTRY_VERIFY_WITH_TIMEOUT(
        home->findChild<QPushButton *>("pushButtonChangeConnectionState")->isEnabled(), 5000);
    // The switch is turned on while idle and must be active at once.
    QMetaObject::invokeMethod(home.get(), "on_pushButtonKillSwitch_clicked");
    QVERIFY(session->tunnel()->isKillSwitchActive());
    // Starts the service from nothing before the connect under test.
    service->clear();
    service->script("POST", "/api/client/connect", 200, R"({"status":"error"})");
    QRegularExpression attempt("^Auto-fallback attempt");
    // Three fallback attempts are expected, each logging one info line. QTest fails if any
    // expected message never appears.
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtInfoMsg, attempt);
    QTest::mouseClick(home->findChild<QPushButton *>("pushButtonChangeConnectionState"),
                      Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(pillText(), QStringLiteral("Connection Error"), 5000);
    QStringList targets;
    // Each request body is JSON, and its server_ip field gives the order in which servers were
    // tried.
    for (const auto &request : service->requestsTo("/api/client/connect"))
        targets << QJsonDocument::fromJson(request.body).object().value("server_ip").toString();
    // The first request goes to the chosen server, id 3, and the exact order of the three attempts
    // that follow is fixed here.
    QCOMPARE(targets, QStringList({"127.0.1.3", "127.0.1.1", "127.0.1.3", "127.0.1.4"}));
    // The block lets the VPN API through, so it held through every request.
    QVERIFY(session->tunnel()->isKillSwitchActive());
    // Put once and held; none was noted from an earlier run, so none was deleted at the start.
    QCOMPARE(fakes->calls().filter("policy drop;").size(), 1);
    QCOMPARE(fakes->calls().filter(QRegularExpression("^nft\t")).size(), 1);
}

// A configuration that would run a command is handled as one the service failed to deliver:
// the next server is tried, and nothing of it reaches a tool.
void TestHomeScreen::refusedConfigurationFallsBack()
{
    session->setServers({server(1, "Alpha"), server(2, "Bravo")});
    QTRY_VERIFY_WITH_TIMEOUT(
        home->findChild<QPushButton *>("pushButtonChangeConnectionState")->isEnabled(), 5000);
    setPingsAfterOwnSweep({{1, 10}, {2, 20}});
    // The first reply's configuration carries an extra PostUp line that must be refused. The
    // second reply is the plain configuration.
    service->script("POST", "/api/client/connect", 200,
                    connectReply(sampleConfig() + "PostUp = touch /tmp/corvane-hook\n"));
    service->script("POST", "/api/client/connect", 200, connectReply());
    // The refusal is logged at debug level, naming the line, and the text must match exactly.
    QTest::ignoreMessage(QtDebugMsg, "WireGuard configuration refused: line 10 carries PostUp");
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Auto-fallback attempt 1"));
    QTest::mouseClick(home->findChild<QPushButton *>("pushButtonChangeConnectionState"),
                      Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(session->connection()->state(),
                              ConnectionController::State::Connected, 5000);
    QCOMPARE(service->requestsTo("/api/client/connect").size(), 2);
    // The refused server gives way to server 2.
    QCOMPARE(session->connection()->currentServer().id, 2);
    // Only the accepted configuration was installed.
    QCOMPARE(fakes->calls().filter("wg-quick\tup").size(), 1);
    QFile written(session->tunnel()->configFilePath());
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The file on disk is read back to show the refused line never reached it.
    QVERIFY(!written.readAll().contains("PostUp"));
}

void TestHomeScreen::unreadableProbeLeavesTheLastLatency()
{
    session->setServers({server(1, "Alpha")});
    QTRY_VERIFY_WITH_TIMEOUT(
        home->findChild<QPushButton *>("pushButtonChangeConnectionState")->isEnabled(), 5000);
    setPingsAfterOwnSweep({{1, 42}});
    // An unreadable result still counts as one step of the sweep, so pingDone fires once, yet the
    // latency of 42 stays.
    QSignalSpy sweep(session.get(), &Session::pingDone);
    emit session->probes()->pingsReceived({{1, PingOutput::unreadable}});
    QCOMPARE(sweep.count(), 1);
    QCOMPARE(session->servers()->serverById(1).ping, 42);
}

void TestHomeScreen::pingDoneThreshold_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("resultsForDone");
    // Each row gives how many results must arrive before pingDone fires: 10 of 25, 1 of 2, and 1
    // of 1.
    QTest::newRow("25 rows") << 25 << 10;
    QTest::newRow("2 rows") << 2 << 1;
    QTest::newRow("1 row") << 1 << 1;
}

void TestHomeScreen::pingDoneThreshold()
{
    QFETCH(int, rows);
    QFETCH(int, resultsForDone);
    // The sweep's own probes answer only after the counting below is done.
    fakes->script("ping", "DELAY_MS", "1500");
    QVector<ServerData> list;
    for (int id = 1; id <= rows; ++id) {
        ServerData record = server(id, QStringLiteral("City%1").arg(id));
        // Each row gets a country of its own.
        record.country = QStringLiteral("Country %1").arg(id);
        list << record;
    }
    session->setServers(list);
    QSignalSpy done(session.get(), &Session::pingDone);
    // Before each result pingDone has not fired. Every result here is for server 1, so the
    // threshold counts results, not distinct servers.
    for (int result = 1; result <= resultsForDone; ++result) {
        QCOMPARE(done.count(), 0);
        emit session->probes()->pingsReceived({{1, 15}});
    }
    QCOMPARE(done.count(), 1);
}

void TestHomeScreen::favouritesAndAutoConnect_data()
{
    QTest::addColumn<bool>("autoConnect");
    QTest::newRow("auto-connect on") << true;
    QTest::newRow("auto-connect off") << false;
}

void TestHomeScreen::favouritesAndAutoConnect()
{
    QFETCH(bool, autoConnect);
    // Auto-connect and the last used server, 2, are stored before the list arrives.
    AppSettings::setSwitchState(AppSettings::AutoConnect, autoConnect);
    AppSettings::setValue(AppSettings::LastServerId, 2);
    service->script("POST", "/api/client/connect", 200, connectReply());
    session->setServers({server(1, "Oslo"), server(2, "Rome")});
    QTRY_VERIFY_WITH_TIMEOUT(
        home->findChild<QPushButton *>("pushButtonChangeConnectionState")->isEnabled(), 5000);
    // Favourites are set after the list loads; with auto-connect on, one connect must follow.
    session->setFavoriteServers({1});
    QVERIFY(session->servers()->serverById(1).isFavorite);
    // A short wait lets any connect request reach the server before the requests are counted.
    QTest::qWait(200);
    const auto requests = service->requestsTo("/api/client/connect");
    QCOMPARE(requests.size(), autoConnect ? 1 : 0);
    if (autoConnect)
        QVERIFY(requests.first().body.contains("127.0.1.2"));
}

void TestHomeScreen::languageChangeWhileConnecting()
{
    home->showConnection(
        tunnelState(ConnectionController::State::Connecting, ConnectionController::Reason::None));
    QCOMPARE(pillText(), QStringLiteral("Connecting..."));
    languages->languageChanged(Translation::French);
    QCOMPARE(pillText(), QStringLiteral("Connexion..."));
    languages->languageChanged(Translation::English);
    QCOMPARE(pillText(), QStringLiteral("Connecting..."));
    auto *animation = home->findChild<ConnectionAnimation *>("widgetConnectionAnimation");
    // The animation's caption is the bare word, without the pill's dots.
    QCOMPARE(animation->caption(), QStringLiteral("Connecting"));
}

// Nothing to connect to: the button says so with the usual error, and asks the service nothing.
void TestHomeScreen::emptyServerListIsHarmless()
{
    session->setServers({});
    QTest::mouseClick(home->findChild<QPushButton *>("pushButtonChangeConnectionState"),
                      Qt::LeftButton);
    // Any request would have arrived within 100 ms.
    QTest::qWait(100);
    QVERIFY(service->requestsTo("/api/client/connect").isEmpty());
    // With no servers, all three recommended-location cards stay hidden.
    for (int card = 1; card <= 3; ++card)
        QVERIFY(!home->findChild<RecomendedServerItem *>(
                         QStringLiteral("widgetRecomendedLocation_%1").arg(card))
                     ->isVisible());
    QCOMPARE(pillText(), QStringLiteral("Connection Error"));
}

// The prober hands results over in batches: the list, the cards and the sweep's steps end as
// they do for the same results one at a time.
void TestHomeScreen::aBatchOfResultsEndsAsResultsOneByOne()
{
    QVector<ServerData> servers;
    QVector<Platform::LatencyResult> results;
    for (int id = 1; id <= 25; ++id) {
        // Zero-padded numbers give city names City01 to City25.
        servers.append(server(id, QStringLiteral("City%1").arg(id, 2, 10, QLatin1Char('0'))));
        // 1 + (id * 37) % 90 spreads the pings between 1 and 90: id 1 gives 38, id 2 gives 75 and
        // id 3 gives 22. Id 7 is unreadable.
        results.append({id, id == 7 ? PingOutput::unreadable : 1 + (id * 37) % 90});
    }
    const auto finalState = [&](bool batched) {
        // Each run builds its own session and form, so both runs start alike. These locals shadow
        // the test's members.
        Session session;
        MainForm form(&session);
        QSignalSpy ownSweep(session.probes(), &PingManager::pingsReceived);
        session.setServers(servers);
        // The form's own sweep finishes first; its steps are not counted.
        const bool swept = QTest::qWaitFor(
            [&] {
                // The form's sweep may deliver its results in batches, so the answers are summed
                // over every batch until all 25 servers have one, with a limit of 20 s.
                int answered = 0;
                for (const QList<QVariant> &batch : ownSweep)
                    answered += batch.at(0).value<QVector<Platform::LatencyResult>>().size();
                return answered >= servers.size();
            },
            20000);
        if (!swept)
            return QStringList{QStringLiteral("the form's own sweep did not finish")};
        QSignalSpy steps(&session, &Session::pingDone);
        if (batched) {
            emit session.probes()->pingsReceived(results);
        } else {
            for (const Platform::LatencyResult &result : results)
                emit session.probes()->pingsReceived({{result.id, result.ping}});
        }
        // The state is each row's id and ping in model order, the names on the three cards, and
        // how many sweep steps fired.
        QStringList state;
        for (int row = 0; row < session.servers()->rowCount(); ++row) {
            const auto record =
                session.servers()->data(session.servers()->index(row, 0)).value<ServerData>();
            state << QStringLiteral("%1:%2").arg(record.id).arg(record.ping);
        }
        for (int card = 1; card <= 3; ++card)
            state << form.findChild<RecomendedServerItem *>(
                             QStringLiteral("widgetRecomendedLocation_%1").arg(card))
                         ->findChild<QLabel *>("labelName")
                         ->text();
        state << QString::number(steps.count());
        return state;
    };
    // The fake ping prints nothing in both runs, so their own sweeps answer alike.
    fakes->script("ping", "STDOUT", "");
    const QStringList oneByOne = finalState(false);
    QCOMPARE(finalState(true), oneByOne);
    // Matching step counts prove something only when there are several steps, so at least two are
    // required.
    QVERIFY(oneByOne.last().toInt() >= 2);
}

// A search typed on the servers page hides most servers; the fallback still tries the next best
// of the whole list, and every display then names the server in use.
void TestHomeScreen::fallbackLooksAtEveryServerAndShowsTheOneInUse()
{
    session->setServers({server(1, "Alpha"), server(2, "Bravo"), server(3, "Japan")});
    auto *button = home->findChild<QPushButton *>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    setPingsAfterOwnSweep({{1, 10}, {2, 20}, {3, 30}});
    QMetaObject::invokeMethod(home.get(), "setCurrentServer", Q_ARG(int, 3));
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QVERIFY(QMetaObject::invokeMethod(home.get(), "on_pushButtonExploreLocations_clicked"));
    auto *search = home->findChild<QLineEdit *>("lineEditSearch");
    // The search filters the shared model down to one row, Japan.
    search->setText("jap");
    emit search->textEdited("jap");
    QCOMPARE(session->servers()->rowCount(), 1);

    // Japan's request fails. The fallback must still pick Alpha, the fastest of the whole list at
    // 10 ms, even though the filter hides it.
    service->script("POST", "/api/client/connect", 200, R"({"status":"error"})");
    service->script("POST", "/api/client/connect", 200, connectReply());
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Auto-fallback attempt 1"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(session->connection()->state(),
                              ConnectionController::State::Connected, 5000);
    QCOMPARE(session->connection()->currentServer().city, QStringLiteral("Alpha"));
    // The page label, the controller's published state and the first recommended card all name
    // Alpha.
    QCOMPARE(home->findChild<QLabel *>("labelServerName")->text(), QStringLiteral("Alpha"));
    QCOMPARE(session->connection()->published().server.city, QStringLiteral("Alpha"));
    auto *firstCard = home->findChild<RecomendedServerItem *>("widgetRecomendedLocation_1");
    QCOMPARE(firstCard->server().id, 1);
}

void TestHomeScreen::choosingWhileConnectingSendsOneRequest()
{
    session->setServers({server(1, "Oslo", 20), server(2, "Rome", 30)});
    auto *button = home->findChild<QPushButton *>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    // The reply is delayed, so the choice below arrives while the first request is still pending.
    ScriptedHttpServer::Reply slow{200, connectReply(), 300};
    service->script("POST", "/api/client/connect", slow);
    QVERIFY(QMetaObject::invokeMethod(home.get(), "on_pushButtonExploreLocations_clicked"));
    QTest::mouseClick(button, Qt::LeftButton);
    // Choosing server 2 with connect while a connect is under way must not start a second request.
    emit home->findChild<ServersWindow *>()->currentServerChosed(2, true);
    QTRY_COMPARE_WITH_TIMEOUT(session->connection()->state(),
                              ConnectionController::State::Connected, 5000);
    // After a settling wait there is still one request and one install.
    QTest::qWait(200);
    QCOMPARE(service->requestsTo("/api/client/connect").size(), 1);
    QCOMPARE(fakes->calls().filter("wg-quick\tup").size(), 1);
}

// Auto-connect after a list reload while a location change is reconnecting: the reconnect is the
// one request.
void TestHomeScreen::autoConnectDuringAReconnectSendsOneRequest()
{
    // With auto-connect on, each reload of the list below may trigger a connect.
    AppSettings::setSwitchState(AppSettings::AutoConnect, true);
    session->setServers({server(1, "Oslo", 20), server(2, "Rome", 30)});
    service->script("POST", "/api/client/connect", 200, connectReply());
    service->script("POST", "/api/client/connect", 200, connectReply());
    // An empty favourites update acts as the list reload that lets auto-connect start.
    session->setFavoriteServers({});
    QTRY_COMPARE_WITH_TIMEOUT(session->connection()->state(),
                              ConnectionController::State::Connected, 5000);
    // The next wg-quick call is delayed 300 ms, so the reload below lands in the middle of the
    // reconnect.
    fakes->script("wg-quick",
                  QStringLiteral("DELAY_MS_%1").arg(fakes->calls().filter("wg-quick").size() + 1),
                  "300");
    QMetaObject::invokeMethod(home.get(), "setCurrentServer", Q_ARG(int, 2));
    // This reload during the reconnect must not add a connect of its own.
    session->setFavoriteServers({});
    QTRY_COMPARE_WITH_TIMEOUT(service->requestsTo("/api/client/connect").size(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(session->connection()->state(),
                              ConnectionController::State::Connected, 5000);
    QTest::qWait(200);
    QCOMPARE(service->requestsTo("/api/client/connect").size(), 2);
    QVERIFY(service->requestsTo("/api/client/connect").last().body.contains("127.0.1.2"));
    AppSettings::setSwitchState(AppSettings::AutoConnect, false);
}

// A favourite or a probe result for an id the list does not hold must not touch server 0.
void TestHomeScreen::unknownFavoriteChangesNoServer()
{
    session->setServers({server(0, "Zero", 15), server(1, "One", 25)});
    session->setFavoriteServers({77});
    emit session->probes()->pingsReceived({{78, 5}});
    // Server 0 keeps its city, address and favourite flag, and no unknown id is kept as a
    // favourite.
    const ServerData zero = session->servers()->serverById(0);
    QCOMPARE(zero.city, QStringLiteral("Zero"));
    QCOMPARE(zero.serverIp, QStringLiteral("127.0.1.0"));
    QVERIFY(!zero.isFavorite);
    QVERIFY(session->favoriteServers().isEmpty());
}

void TestHomeScreen::missingHelperIsExplained_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("message");
    // Each row pairs a language with its exact expected message.
    QTest::newRow("English") << int(Translation::English)
                             << "Corvane's system service is not installed or not running.";
    QTest::newRow("French") << int(Translation::French)
                            << "Le service système de Corvane n'est pas installé ou ne fonctionne "
                               "pas.";
    QTest::newRow("Spanish") << int(Translation::Spanish)
                             << "El servicio del sistema de Corvane no está instalado o no se está "
                                "ejecutando.";
}

// A member without rights and without the helper sees why connecting failed.
void TestHomeScreen::missingHelperIsExplained()
{
    QFETCH(int, language);
    // The tools go through the helper. With no system bus answering, the helper call fails.
    rebuildHome([] {
        VpnManager::setToolsFactory(
            [](const Platform::CommandSet &, const QString &) { return new HelperTunnelTools; });
    });
    // The language is chosen before the form is shown.
    languages->languageChanged(Translation::Language(language));
    home->show();
    session->setServers({server(1, "Oslo", 20)});
    service->script("POST", "/api/client/connect", 200, connectReply());
    auto *button = home->findChild<QPushButton *>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    auto *problem = home->findChild<QLabel *>("labelTunnelProblem");
    QVERIFY(!problem->isVisible());
    // The failed install call is logged at debug level, and the test fails if that message is
    // missing.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Helper call Install failed: "));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(session->tunnel()->connectionState(), int(ConnectionState::Error),
                              5000);
    QVERIFY(problem->isVisible());
    QTEST(problem->text(), "message");
    // No local tool ran.
    QVERIFY(fakes->calls().filter("wg-quick").isEmpty());
    // The configuration issued for the tunnel that never came up is given back.
    QTRY_COMPARE_WITH_TIMEOUT(service->requestsTo("/api/client/disconnect").size(), 1, 5000);
}

// The tunnel service could not be uninstalled: the member is told it may still be up.
// The current server is the model's record after a result, not a copy with a new latency only.
void TestHomeScreen::aResultForTheCurrentServerTakesItsWholeRecord()
{
    session->setServers({server(1, "Oslo", 20), server(2, "Rome", 30)});
    QCOMPARE(session->connection()->currentServer().id, 1);
    // The record is changed in the model only, where it is marked as a favourite.
    ServerData marked = session->servers()->serverById(1);
    marked.isFavorite = true;
    session->servers()->updateServer(marked);
    // A result for the current server must refresh the controller's copy from the model, carrying
    // both the new ping and the favourite mark.
    emit session->probes()->pingsReceived({{1, 15}});
    QCOMPARE(session->connection()->currentServer().ping, 15);
    QVERIFY(session->connection()->currentServer().isFavorite);
}

void TestHomeScreen::removalThatFailsIsSaid()
{
    // Builds the form with the Windows command set, so wireguard.exe is the tool that gets called.
    rebuildHome([] { Platform::CommandSet::use(Platform::CommandSet::Kind::Windows); });
    home->show();
    session->setServers({server(1, "Oslo", 20)});
    service->script("POST", "/api/client/connect", 200, connectReply());
    auto *button = home->findChild<QPushButton *>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(session->connection()->state(),
                              ConnectionController::State::Connected, 5000);
    // Scripts wireguard.exe to exit with 1 from here on, so the removal fails.
    fakes->script("wireguard.exe", "EXIT", "1");
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(session->tunnel()->connectionState(), int(ConnectionState::Error),
                              5000);
    auto *problem = home->findChild<QLabel *>("labelTunnelProblem");
    QVERIFY(problem->isVisible());
    QCOMPARE(problem->text(),
             QStringLiteral("The VPN tunnel could not be removed: it may still be up."));
}

void TestHomeScreen::blockWithoutTheHelperIsSaid_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("message");
    QTest::newRow("English") << int(Translation::English)
                             << "Block not in force: system service missing";
    QTest::newRow("French") << int(Translation::French)
                            << "Blocage inactif : service système absent";
    QTest::newRow("Spanish") << int(Translation::Spanish)
                             << "Bloqueo inactivo: sin servicio del sistema";
}

// A member without rights and without the helper turns the switch on: the card says the block
// is not in force, and a connect ends in an error at once.
void TestHomeScreen::blockWithoutTheHelperIsSaid()
{
    QFETCH(int, language);
    QFETCH(QString, message);
    rebuildHome([] {
        VpnManager::setToolsFactory(
            [](const Platform::CommandSet &, const QString &) { return new HelperTunnelTools; });
    });
    languages->languageChanged(Translation::Language(language));
    home->show();
    session->setServers({server(1, "Oslo", 20)});
    // What the desktop is told: each new fault, once, in the member's words.
    QStringList told;
    // Collects the fault text once for each change of blockFault, in the member's language.
    connect(session->connection(), &ConnectionController::stateChanged, home.get(),
            [this, &told](const TunnelState &now, const TunnelState &before) {
                if (now.blockFault != before.blockFault)
                    told << TunnelStatePresentation::say(
                        languages.get(), TunnelStatePresentation::blockFault(now.blockFault));
            });
    // Turning the switch on is what brings out the missing helper.
    QVERIFY(QMetaObject::invokeMethod(home.get(), "on_pushButtonKillSwitch_clicked"));
    auto *caption = home->findChild<QLabel *>("labelKillSwitchCaption");
    QTRY_COMPARE_WITH_TIMEOUT(caption->text(), message, 5000);
    // Every reason fits the card's caption in this language.
    caption->ensurePolished();
    for (const char *key : {"killswitch.notInForce.helperMissing", "killswitch.notInForce.refused",
                            "killswitch.notInForce.firewall"}) {
        const QString reason = languages->text(key);
        // Every reason key's text in this language must fit within the caption's width.
        QVERIFY2(QFontMetrics(caption->font()).horizontalAdvance(reason) <= caption->width(),
                 qPrintable(reason));
    }
    // The fault changed once, so exactly one message was collected.
    QCOMPARE(told, QStringList{message});
    auto *button = home->findChild<QPushButton *>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QTest::mouseClick(button, Qt::LeftButton);
    // With the block unable to hold, a connect ends in the error state without any request to the
    // service.
    QTRY_COMPARE_WITH_TIMEOUT(pillText(), languages->text("status.error"), 5000);
    QVERIFY(service->requestsTo("/api/client/connect").isEmpty());
    QVERIFY(QMetaObject::invokeMethod(home.get(), "on_pushButtonKillSwitch_clicked"));
    // Turning the switch off replaces the fault caption.
    QVERIFY(caption->text() != message);
}

void TestHomeScreen::choosingWhileIdleConnectsAtOnce_data()
{
    QTest::addColumn<bool>("afterAnError");
    QTest::newRow("Disconnected") << false;
    QTest::newRow("Error") << true;
}

// With no tunnel there is nothing to remove: a location chosen with connect is asked for at once,
// and the page never says it is disconnecting. The new tunnel runs under the block's tunnel rules.
void TestHomeScreen::choosingWhileIdleConnectsAtOnce()
{
    QFETCH(bool, afterAnError);
    session->setServers({server(1, "Oslo", 20), server(2, "Rome", 30)});
    // The kill switch is on in every row, so the install must go under the block's rules.
    QVERIFY(QMetaObject::invokeMethod(home.get(), "on_pushButtonKillSwitch_clicked"));
    service->script("POST", "/api/client/connect", 200, connectReply());
    service->script("POST", "/api/client/disconnect", 200, R"({"status":"success"})");
    auto *button = home->findChild<QPushButton *>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    // The count of wg-quick calls so far, plus one, names the next call to script.
    const auto nextToolCall = [this] {
        return QString::number(fakes->calls().filter(QRegularExpression("^wg-quick\t")).size() + 1);
    };
    if (afterAnError) {
        // The install fails: its removal follows, and the state is Error.
        fakes->script("wg-quick", "EXIT_" + nextToolCall(), "1");
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(session->tunnel()->connectionState(), int(ConnectionState::Error),
                                  5000);
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    }
    // Requests are counted from here, after any failed attempt.
    const int connectsBefore = service->requestsTo("/api/client/connect").size();
    QVector<ConnectionController::State> states;
    QObject recording;
    // Records only changes of kind, so a run of states of one kind appears once.
    connect(session->connection(), &ConnectionController::stateChanged, &recording,
            [&states](const TunnelState &now, const TunnelState &before) {
                if (now.kind != before.kind)
                    states << now.kind;
            });

    QVERIFY(QMetaObject::invokeMethod(home.get(), "on_pushButtonExploreLocations_clicked"));
    emit home->findChild<ServersWindow *>()->currentServerChosed(2, true);
    // No new request has been recorded yet when the emit returns.
    QCOMPARE(service->requestsTo("/api/client/connect").size(), connectsBefore);
    QTRY_COMPARE_WITH_TIMEOUT(session->connection()->state(),
                              ConnectionController::State::Connected, 10000);
    const auto connects = service->requestsTo("/api/client/connect");
    QCOMPARE(connects.size(), connectsBefore + 1);
    QVERIFY(connects.last().body.contains("127.0.1.2"));
    QVERIFY(QFile::exists(session->tunnel()->configFilePath()));
    // The last nft call carries the tunnel interface's rules, so the block lets the new tunnel
    // through.
    QVERIFY(fakes->calls().filter(QRegularExpression("^nft\t")).last().contains("vpn_wg0"));
    QCOMPARE(states.first(), ConnectionController::State::Connecting);
    QVERIFY(!states.contains(ConnectionController::State::Disconnecting));

    const int callsBefore = fakes->calls().size();
    // shutDown, given 1000 ms, must remove the tunnel first and delete its configuration file.
    session->shutDown(1000);
    QVERIFY(fakes->calls().mid(callsBefore).first().startsWith("wg-quick\tdown\t"));
    QVERIFY(!QFile::exists(session->tunnel()->configFilePath()));
}

// A page opened for the first time speaks the language chosen before, knows the servers given
// before, and follows a later change of language like the others.
void TestHomeScreen::pagesAreBuiltWhenFirstOpened()
{
    session->setServers({server(1, "Oslo", 20), server(2, "Rome", 30)});
    // No page exists before it is first opened.
    QVERIFY(!home->findChild<ServersWindow *>());
    QVERIFY(!home->findChild<SettingsWindow *>());
    QVERIFY(!home->findChild<AccountWindow *>());
    // French is chosen before any page is built.
    languages->languageChanged(Translation::French);
    const auto title = [this](QWidget *page) {
        return page->findChild<QLabel *>("mobileSectionTitle")->text();
    };

    QVERIFY(QMetaObject::invokeMethod(home.get(), "on_pushButtonSettingsNav_clicked"));
    auto *settings = home->findChild<SettingsWindow *>();
    QVERIFY(settings && settings->isVisible());
    QCOMPARE(title(settings), languages->text("settings.title"));
    QVERIFY(QMetaObject::invokeMethod(home.get(), "on_pushButtonExploreLocations_clicked"));
    auto *servers = home->findChild<ServersWindow *>();
    QVERIFY(servers && servers->isVisible());
    // The servers page shows the session's own model, which already holds both servers.
    QCOMPARE(servers->findChild<QListView *>("listViewServers")->model(), session->servers());
    QCOMPARE(session->servers()->rowCount(), 2);

    // A later change of language reaches pages that are already built.
    languages->languageChanged(Translation::Spanish);
    QCOMPARE(title(settings), languages->text("settings.title"));
    QCOMPARE(title(servers), languages->text("nav.servers"));
    QVERIFY(QMetaObject::invokeMethod(home.get(), "on_pushButtonAccountNav_clicked"));
    auto *account = home->findChild<AccountWindow *>();
    QVERIFY(account && account->isVisible());
    QCOMPARE(title(account), languages->text("nav.account"));
    // Opening the other pages did not build the settings page a second time.
    QCOMPARE(home->findChildren<SettingsWindow *>().size(), 1);
}

QTEST_MAIN(TestHomeScreen)
#include "TestHomeScreen.moc"
