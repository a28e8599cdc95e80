/*
 * Runs the main window end to end. Each test builds a MainWindow against either the shared demo
 * service or a ScriptedHttpServer whose replies the test queues. FakePrograms stands in for ping,
 * the tunnel tools and the firewall, and records every call. init clears settings and rebuilds the
 * scripted server and fakes, and cleanup destroys the window first. Outcomes are read from the
 * stacked widget's page name, widgets found by object name, signal spies, the request log, the
 * fakes' calls, stored credentials and the Notify calls a NotificationDaemon collects. Tests that
 * use the scripted server call useScriptedServer before building the window.
 */
#include "ClientSetUp.h"
#include "DemoService.h"
#include "FakePrograms.h"
#include "SampleConfig.h"
#include "ScriptedHttpServer.h"
#include "TunnelStates.h"
#include "app/ActivationChannel.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "controllers/ConnectionController.h"
#include "i18n/LanguageManager.h"
#include "network/NetworkManager.h"
#include "platform/CommandSet.h"
#include "platform/CredentialStore.h"
#include "platform/NetworkMonitor.h"
#include "platform/SleepMonitor.h"
#include "platform/StateDirectory.h"
#include "servers/ServerListModel.h"
#include "servers/ServersWindow.h"
#include "session/Session.h"
#include "storage/AppSettings.h"
#include "storage/CredentialVault.h"
#include "storage/DiagnosticLog.h"
#include "ui/LoginForm.h"
#include "ui/MainForm.h"
#include "vpn/VpnManager.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// A notification daemon on the private session bus for as long as it lives, also when a test
// fails half-way: records every Notify call.
class NotificationDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // serving is true only when both the object path and the well-known name are registered; if
    // the path fails, && skips asking for the name. If another owner already holds the name,
    // registerService fails and serving stays false.
    NotificationDaemon()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        serving = bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                     QDBusConnection::ExportAllSlots) &&
                  bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // Releases the name and the path so the next test's daemon can claim them.
    ~NotificationDaemon() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }
    bool isServing() const { return serving; }

    // Keeps only the Notify arguments the tests compare.
    struct Call {
        QString appName;
        QString icon;
        QString summary;
        QString body;
    };
    // Every Notify call in arrival order; tests read it after letting the event loop run.
    QVector<Call> calls;

public slots:
    // The signature follows the desktop notifications specification. The unnamed replaced-id,
    // actions, hints and timeout arguments are accepted and dropped. The returned id is the call's
    // 1-based position in calls.
    uint Notify(const QString &appName, uint, const QString &icon, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &, int)
    {
        calls.append({appName, icon, summary, body});
        return uint(calls.size());
    }

private:
    bool serving = false;
};

// Reply to the start-up brand lookup; scripted tests queue it as the first /graphql answer.
const char brandReply[] =
    R"({"data":{"brandByDomain":{"id":"5c1f3e2a-8b4d-4f6a-9e7c-2d0b1a3f4e5d","name":"Corvane"}}})";
// Sign-in reply carrying token t1; tokenIsRenewedWhileTheHomePageIsShown derives a t2 reply from
// it by text replacement.
const char activeLogin[] =
    R"({"data":{"memberLogin":{"token":"t1","member":{"id":"1",)"
    R"("email":"m@example.com","name":"M","status":"active"},"expiresIn":1}}})";
// Three servers; staleTunnel keys its fake ping results to these addresses.
const char threeServers[] =
    R"([{"id":1,"name":"Oslo","country":"Norway","server_ip":"127.0.1.1"},)"
    R"({"id":2,"name":"Rome","country":"Italy","server_ip":"127.0.1.2"},)"
    R"({"id":3,"name":"Bern","country":"Switzerland","server_ip":"127.0.1.3"}])";
// The first two entries of threeServers.
const char twoServers[] = R"([{"id":1,"name":"Oslo","country":"Norway","server_ip":"127.0.1.1"},)"
                          R"({"id":2,"name":"Rome","country":"Italy","server_ip":"127.0.1.2"}])";

// The VPN API's answer to a connect: the sample configuration.
QByteArray connectReply()
{
    // Wraps the sample configuration as the config string of a successful reply; QJsonDocument
    // escapes its newlines.
    return QJsonDocument(
               QJsonObject{{"status", "success"}, {"config", QString::fromUtf8(sampleConfig())}})
        .toJson();
}

} // namespace

// The real main window with its real pages, signing in against the demo service (or the
// scripted server where a reply must be precise), with a private settings folder and a private
// keyring (tests/helpers/with-private-keyring).
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartShowsLoginWithEmptyFields();
    void goodSignInEndsOnTheHomePageWithServersAndFavourites();
    void wrongPasswordShowsTheErrorInTheForm();
    void inactiveMemberSeesManageAccount();
    void serviceFailureOffersTryAgainAndStaysSignedIn();
    void favouritesThatCannotBeReadLeaveTheMemberHome();
    void afterLogOutALatePingDoneLeavesTheLoginPage();
    void rememberedCredentialSignsInByItself();
    void rememberOffDeletesTheStoredCredential();
    void anotherMembersPasswordDoesNotStay();
    void damagedSecretIsNoPassword();
    void keyringThatKeepsNothingIsSaid();
    void unsupportedLanguageIsMendedToEnglish();
    void brandFailureAtStartUpOffersARetry_data();
    void brandFailureAtStartUpOffersARetry();
    void latencySweepsLeaveOpenPagesOpen();
    void expiredTokenOnConnectIsRenewedOnce();
    void startedHiddenLivesInTheTray_data();
    void startedHiddenLivesInTheTray();
    void diagnosticLogHoldsNoSecret();
    void secondLaunchBringsTheWindowUp();
    void notificationsGoToTheDesktopService_data();
    void notificationsGoToTheDesktopService();
    void aConnectAndDisconnectSayEachChangeOnce();
    void tokenIsRenewedWhileTheHomePageIsShown();
    void trayMenuFollowsTheState_data();
    void trayMenuFollowsTheState();
    void closingHidesToTheTrayOnlyWithTheIconShown();
    void staleTunnel_data();
    void staleTunnel();
    void windowControlsStayOnTopOfEveryPage();
    void windowControlsMinimizeAndClose_data();
    void windowControlsMinimizeAndClose();
    void killSwitchHoldsFromStartToQuit();
    void aBlockThatFailsIsSaidAndStopsTheConnect();
    void whatAnEarlierRunLeftIsToldOnce();
    void windowsSignInUnderTheKillSwitch_data();
    void windowsSignInUnderTheKillSwitch();
    void logOutEndsEveryConnectionActivity();
    void trayBringsAMinimisedWindowBack_data();
    void trayBringsAMinimisedWindowBack();
    void emailExpression_data();
    void emailExpression();
    void dragging_data();
    void dragging();
    void childWindowDragsTheMainWindowAlong();

private:
    // init runs this before every test, undoing the previous test's useScriptedServer.
    void useDemoService() { demo->exportEndpoints(); }
    // Sends the account and VPN API endpoint variables to the scripted server.
    void useScriptedServer();
    // Object name of the page the stacked widget shows, such as pageLoading, pageLogin,
    // pageMessage or pageMain.
    QString currentPage() const;
    template <typename T> T *child(const char *name) const { return window->findChild<T *>(name); }
    // Waits for the login page, fills both fields and clicks; callers wait for the outcome they
    // expect.
    void signIn(const QString &email, const QString &password);
    // The logins the scripted account API has seen, renewals included.
    int loginRequests() const;
    // Settings as a member with "remember" on leaves them; the credential's target is returned
    // for the test to put its own entry there.
    static QByteArray rememberMember(const QString &email);

    // Started once in initTestCase and shared by every test.
    std::unique_ptr<DemoService> demo;
    // The home screen probes servers and drives tunnel and firewall tools: fakes only.
    std::unique_ptr<FakePrograms> fakes;
    // A fresh scripted server for each test, so queued replies and the request log never carry
    // over.
    std::unique_ptr<ScriptedHttpServer> scripted;
    // Private config, data and runtime folder for the whole run.
    QTemporaryDir configHome;
    // Destroyed in cleanup before the scripted server and fakes, so anything the window does while
    // closing still reaches them.
    std::unique_ptr<MainWindow> window;
};

void TestMainWindow::initTestCase()
{
    initResourceTree();
    runToolsFromPath();
    QVERIFY(configHome.isValid());
    // Native settings and data files go into configHome instead of the user's own folders.
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (configHome.path() + "/data").toLocal8Bit());
    keepRuntimeFilesUnder(configHome);
    qputenv("CORVANE_BRAND_DOMAIN", "corvane.example");
    demo = std::make_unique<DemoService>();
    // If the demo service failed to start, the whole run stops and prints its log.
    QVERIFY2(demo->isRunning(), qPrintable(demo->log()));
    // The keyring and notification tests need a session bus; the message names the wrapper that
    // supplies a private one.
    QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
             "run through tests/helpers/with-private-keyring");
}

void TestMainWindow::init()
{
    // Pending settings writes are awaited first, so a write from the previous test cannot land
    // after the clear.
    AppSettings::waitForWrites();
    // Clearing the native user-scope store makes every test start as a first run.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Ostrel Limited", "Corvane").clear();
    // A fresh scripted server and fakes, then the demo endpoints, so each test opts into the
    // scripted server itself.
    scripted = std::make_unique<ScriptedHttpServer>();
    fakes = std::make_unique<FakePrograms>();
    useDemoService();
}

void TestMainWindow::cleanup()
{
    // Restores the native command set that windowsSignInUnderTheKillSwitch switches to Windows,
    // before the window is destroyed.
    Platform::CommandSet::use(Platform::CommandSet::native().kind());
    window.reset();
    scripted.reset();
    fakes.reset();
}

void TestMainWindow::useScriptedServer()
{
    // The account API goes to the scripted server's /graphql path, the VPN API to its root.
    qputenv("CORVANE_ACCOUNT_API_URL", scripted->url("/graphql").toUtf8());
    qputenv("CORVANE_VPN_API_URL", scripted->url().toUtf8());
}

QString TestMainWindow::currentPage() const
{
    return child<QStackedWidget>("stackedWidget")->currentWidget()->objectName();
}

void TestMainWindow::signIn(const QString &email, const QString &password)
{
    // A new window starts on pageLoading, so this waits up to five seconds for the login page.
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageLogin"), 5000);
    auto *emailField = child<QLineEdit>("lineEditEmail");
    auto *passwordField = child<QLineEdit>("lineEditPassword");
    // Fields are cleared first because a remembered e-mail may already be filled in.
    emailField->clear();
    passwordField->clear();
    QTest::keyClicks(emailField, email);
    QTest::keyClicks(passwordField, password);
    QTest::mouseClick(child<QPushButton>("pushButtonLogIn"), Qt::LeftButton);
}

int TestMainWindow::loginRequests() const
{
    const auto requests = scripted->requestsTo("/graphql");
    // Only /graphql bodies containing memberLogin count; other account requests are ignored.
    return int(std::count_if(requests.begin(), requests.end(), [](const auto &request) {
        return request.body.contains("memberLogin");
    }));
}

QByteArray TestMainWindow::rememberMember(const QString &email)
{
    // The credential target is the e-mail itself; reading it back returns it as bytes for the
    // CredentialVault and Platform calls.
    AppSettings::setValue(AppSettings::RememberPassword, true);
    AppSettings::setValue(AppSettings::LastEmail, email);
    AppSettings::setValue(AppSettings::CredentialTarget, email);
    return AppSettings::value(AppSettings::CredentialTarget).toByteArray();
}

void TestMainWindow::firstStartShowsLoginWithEmptyFields()
{
    window = std::make_unique<MainWindow>();
    window->show();
    // Right after show the window is still on the loading page.
    QCOMPARE(currentPage(), QStringLiteral("pageLoading"));
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageLogin"), 5000);
    QVERIFY(child<QLineEdit>("lineEditEmail")->text().isEmpty());
    QVERIFY(child<QLineEdit>("lineEditPassword")->text().isEmpty());
    // A first start has remember off.
    QVERIFY(!window->findChild<LoginForm *>()->isRememberPassword());
}

void TestMainWindow::goodSignInEndsOnTheHomePageWithServersAndFavourites()
{
    window = std::make_unique<MainWindow>();
    window->show();
    signIn("demo@corvane.test", "demo-password");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 10000);
    auto *home = window->findChild<MainForm *>();
    // The demo service must supply at least 40 servers; the exact count is not pinned.
    QVERIFY(home->session()->servers()->allServers().size() >= 40);
    // Favourites arrive in no fixed order, so they are sorted before being compared with {3, 7}.
    const auto sortedFavorites = [home] {
        QVector<int> ids = home->session()->favoriteServers();
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sortedFavorites(), QVector<int>({3, 7}), 5000);
    // The signed-in e-mail is stored even though remember stays off.
    QCOMPARE(AppSettings::value(AppSettings::LastEmail).toString(),
             QStringLiteral("demo@corvane.test"));
    QCOMPARE(AppSettings::value(AppSettings::RememberPassword).toBool(), false);
}

void TestMainWindow::wrongPasswordShowsTheErrorInTheForm()
{
    window = std::make_unique<MainWindow>();
    window->show();
    signIn("demo@corvane.test", "not-the-password");
    // The error appears in the login form and the page never changes.
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("labelLoginError")->isVisible(), 5000);
    QCOMPARE(currentPage(), QStringLiteral("pageLogin"));
    QCOMPARE(child<QLabel>("labelLoginError")->text(),
             QStringLiteral("Your email / password is incorrect."));
}

void TestMainWindow::inactiveMemberSeesManageAccount()
{
    window = std::make_unique<MainWindow>();
    window->show();
    signIn("inactive@corvane.test", "demo-password");
    // A member who is not active lands on the message page, whose button offers account
    // management.
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMessage"), 5000);
    QCOMPARE(child<QLabel>("labelMessage")->text(),
             QStringLiteral("Your subscription is inactive."));
    QCOMPARE(child<QPushButton>("pushButtonApplyMessage")->text(),
             QStringLiteral("Manage Account"));
}

void TestMainWindow::serviceFailureOffersTryAgainAndStaysSignedIn()
{
    useScriptedServer();
    // The test expects the queued replies in this order: brand, login, a failing 503 server list,
    // then a two-server list.
    scripted->script("POST", "/graphql", 200, brandReply);
    scripted->script("POST", "/graphql", 200, activeLogin);
    scripted->script("GET", "/api/client/servers", 503, "{}");
    scripted->script("GET", "/api/client/servers", 200, twoServers);
    window = std::make_unique<MainWindow>();
    window->show();
    signIn("m@example.com", "pw");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMessage"), 5000);
    QCOMPARE(child<QLabel>("labelMessage")->text(),
             QStringLiteral("503 Service unavailable. Try again later."));
    QCOMPARE(child<QPushButton>("pushButtonApplyMessage")->text(), QStringLiteral("Try again"));
    // Try again returns to the login page synchronously, before any event is processed.
    QTest::mouseClick(child<QPushButton>("pushButtonApplyMessage"), Qt::LeftButton);
    QCOMPARE(currentPage(), QStringLiteral("pageLogin"));

    // The member is still signed in, so asking for the server list directly brings the home page
    // with the two-server reply.
    window->findChild<NetworkManager *>()->requestAllServersData();
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 5000);
    QCOMPARE(window->findChild<MainForm *>()->session()->servers()->allServers().size(), 2);
}

// The favourites fail after a sign-in that brought the server list: the member stays on the home
// page, signed in, with a note in the heading's place; pressed, it reads them again there.
void TestMainWindow::favouritesThatCannotBeReadLeaveTheMemberHome()
{
    useScriptedServer();
    scripted->script("POST", "/graphql", 200, brandReply);
    scripted->script("POST", "/graphql", 200, activeLogin);
    // The first favourites read fails with 503; the reply queued after it names server 2 for the
    // retry.
    scripted->script("POST", "/graphql", 503, "{}");
    scripted->script("POST", "/graphql", 200,
                     R"({"data":{"member":{"info":{"vpn":{"favoriteServers":["2"]}}}}})");
    scripted->script("GET", "/api/client/servers", 200, twoServers);
    window = std::make_unique<MainWindow>();
    window->show();
    signIn("m@example.com", "pw");
    auto *retry = child<QPushButton>("pushButtonRetryFavourites");
    // The retry button shows while the recommended-locations heading is hidden, and no favourites
    // are stored.
    QTRY_VERIFY_WITH_TIMEOUT(retry->isVisible(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 5000);
    QCOMPARE(retry->text(), QStringLiteral("Favourites could not be loaded. Try again"));
    QVERIFY(!child<QLabel>("labelRecomendedLocaions")->isVisible());
    auto *home = window->findChild<MainForm *>();
    QVERIFY(home->session()->favoriteServers().isEmpty());

    // Counts page changes from here on; the retry must cause none.
    QSignalSpy pages(child<QStackedWidget>("stackedWidget"), &QStackedWidget::currentChanged);
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->favoriteServers(), QVector<int>({2}), 5000);
    QVERIFY(!retry->isVisible());
    QVERIFY(child<QLabel>("labelRecomendedLocaions")->isVisible());
    QCOMPARE(pages.count(), 0);
}

void TestMainWindow::afterLogOutALatePingDoneLeavesTheLoginPage()
{
    useScriptedServer();
    scripted->script("POST", "/graphql", 200, brandReply);
    scripted->script("POST", "/graphql", 200, activeLogin);
    scripted->script("POST", "/graphql", 200,
                     R"({"data":{"member":{"info":{"vpn":{"favoriteServers":["2"]}}}}})");
    scripted->script("GET", "/api/client/servers", 200, twoServers);
    window = std::make_unique<MainWindow>();
    window->show();
    signIn("m@example.com", "pw");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 5000);
    auto *home = window->findChild<MainForm *>();
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->favoriteServers(), QVector<int>({2}), 5000);

    // logOut switches to the login page synchronously and empties the e-mail field.
    home->session()->logOut();
    QCOMPARE(currentPage(), QStringLiteral("pageLogin"));
    QVERIFY(child<QLineEdit>("lineEditEmail")->text().isEmpty());

    auto *network = window->findChild<NetworkManager *>();
    // Both requests are sent after the log-out; their replies arrive and must not change the page.
    QSignalSpy servers(network, &NetworkManager::allServersDataReceived);
    QSignalSpy favorites(network, &NetworkManager::favoriteServersIdsReceived);
    network->requestAllServersData();
    network->requestFavoriteServersData();
    QVERIFY(servers.wait(5000));
    QTRY_COMPARE_WITH_TIMEOUT(favorites.count(), 1, 5000);
    // The loop below skips the first four recorded requests, those of the sign-in, and checks the
    // rest for the old token.
    QCOMPARE(currentPage(), QStringLiteral("pageLogin"));
    // The service client forgot the member: no later request carries the old token.
    for (const auto &request : scripted->requests().mid(4))
        QVERIFY(!request.headers.value("authorization").contains("t1"));

    // A late latency result leaves the login page where it is.
    emit home->session()->pingDone();
    QCOMPARE(currentPage(), QStringLiteral("pageLogin"));
}

void TestMainWindow::rememberedCredentialSignsInByItself()
{
    const QString email = QStringLiteral("demo@corvane.test");
    // The credential is stored before any window exists, as an earlier run would leave it.
    QVERIFY(CredentialVault::write(email, "demo-password", rememberMember(email)));
    window = std::make_unique<MainWindow>();
    window->show();
    // There is no signIn call: the window signs in with the stored credential on its own.
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 10000);
    QVERIFY(window->findChild<LoginForm *>()->isRememberPassword());
    QString user;
    QString secret;
    QVERIFY(CredentialVault::read(user, secret,
                                  AppSettings::value(AppSettings::CredentialTarget).toByteArray()));
    // The stored secret is kept after the automatic sign-in.
    QCOMPARE(secret, QStringLiteral("demo-password"));
}

void TestMainWindow::rememberOffDeletesTheStoredCredential()
{
    const QString email = QStringLiteral("demo@corvane.test");
    // A stored credential exists while RememberPassword is left unset.
    AppSettings::setValue(AppSettings::CredentialTarget, email);
    const QByteArray target = AppSettings::value(AppSettings::CredentialTarget).toByteArray();
    QVERIFY(CredentialVault::write(email, "old-password", target));
    window = std::make_unique<MainWindow>();
    window->show();
    signIn(email, "demo-password");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 10000);
    QString user;
    QString secret;
    // Signing in with remember off deletes the entry and keeps only the e-mail.
    QVERIFY(!CredentialVault::read(user, secret, target));
    QCOMPARE(AppSettings::value(AppSettings::LastEmail).toString(), email);
    QCOMPARE(AppSettings::value(AppSettings::RememberPassword).toBool(), false);
}

// The remembered member's password fails; a different member signs in with "remember" on.
void TestMainWindow::anotherMembersPasswordDoesNotStay()
{
    const QString previous = QStringLiteral("former@corvane.test");
    const QByteArray previousTarget = rememberMember(previous);
    QVERIFY(CredentialVault::write(previous, "stale-password", previousTarget));
    window = std::make_unique<MainWindow>();
    window->show();
    // The stored password fails at start, so the automatic sign-in ends in the form's error line.
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("labelLoginError")->isVisible(), 10000);
    // Remember is turned on through the form before the other member signs in.
    window->findChild<LoginForm *>()->setRememberPassword(true);
    signIn("demo@corvane.test", "demo-password");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 10000);
    QString user;
    QString secret;
    // The former member's entry is removed, and the current target holds the new member.
    QVERIFY(!CredentialVault::read(user, secret, previousTarget));
    QVERIFY(CredentialVault::read(user, secret,
                                  AppSettings::value(AppSettings::CredentialTarget).toByteArray()));
    QCOMPARE(user, QStringLiteral("demo@corvane.test"));
}

// An entry this program cannot have written: the login page with the e-mail, "remember" off,
// no error, and the entry gone.
void TestMainWindow::damagedSecretIsNoPassword()
{
    const QString email = QStringLiteral("demo@corvane.test");
    const QByteArray target = rememberMember(email);
    // The fields are written through Platform directly, not through CredentialVault::write.
    QVERIFY(Platform::storeCredential(target, {"not*base64!", "/w"}));
    window = std::make_unique<MainWindow>();
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageLogin"), 10000);
    QCOMPARE(child<QLineEdit>("lineEditEmail")->text(), email);
    QVERIFY(child<QLineEdit>("lineEditPassword")->text().isEmpty());
    QVERIFY(!window->findChild<LoginForm *>()->isRememberPassword());
    QVERIFY(!child<QLabel>("labelLoginError")->isVisible());
    Platform::StoredCredential left;
    // The unreadable entry has been deleted and the remember setting turned off.
    QVERIFY(!Platform::loadCredential(target, left));
    QCOMPARE(AppSettings::value(AppSettings::RememberPassword).toBool(), false);
}

// No keyring to keep the password: the member reads it under the switch.
void TestMainWindow::keyringThatKeepsNothingIsSaid()
{
    // The bus address and runtime folder are saved. Then the bus variable is removed and the
    // runtime folder pointed at configHome, so the window finds no session bus for the keyring.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", configHome.path().toLocal8Bit());
    window = std::make_unique<MainWindow>();
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageLogin"), 10000);
    auto *problem = child<QLabel>("labelRememberProblem");
    // No warning shows before the member asks for remembering.
    QVERIFY(problem->isHidden());
    window->findChild<LoginForm *>()->setRememberPassword(true);
    signIn("demo@corvane.test", "demo-password");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 10000);
    // The environment is restored before the checks, so a failing check cannot leave later tests
    // without a bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    qputenv("XDG_RUNTIME_DIR", runtime);
    QVERIFY(!problem->isHidden());
    QCOMPARE(problem->text(), QStringLiteral("The password could not be kept in the keyring."));
    // Storing failed, so remember is saved as off.
    QCOMPARE(AppSettings::value(AppSettings::RememberPassword).toBool(), false);
}

void TestMainWindow::unsupportedLanguageIsMendedToEnglish()
{
    // The test treats 7 as unsupported: the window must replace it with 0 and show English
    // captions.
    AppSettings::setValue(AppSettings::Language, 7);
    window = std::make_unique<MainWindow>();
    QTRY_COMPARE_WITH_TIMEOUT(AppSettings::value(AppSettings::Language).toInt(), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageLogin"), 5000);
    QCOMPARE(child<QPushButton>("pushButtonLogIn")->text(), QStringLiteral("LOGIN"));

    window.reset();
    // 5 is also the value of the French row in brandFailureAtStartUpOffersARetry_data; it is kept
    // and applied.
    AppSettings::setValue(AppSettings::Language, 5);
    window = std::make_unique<MainWindow>();
    QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>("pushButtonLogIn")->text(),
                              QStringLiteral("CONNEXION"), 5000);
    QCOMPARE(AppSettings::value(AppSettings::Language).toInt(), 5);
}

void TestMainWindow::brandFailureAtStartUpOffersARetry_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("retry");
    // language is the stored setting value; message and retry are the texts expected on the
    // message page.
    QTest::newRow("English") << 0 << "Service unavailable. Try again later."
                             << "Try again";
    QTest::newRow("French") << 5 << "Service indisponible. Réessayez plus tard."
                            << "Réessayer";
    QTest::newRow("Spanish") << 3 << "Servicio no disponible. Inténtalo más tarde."
                             << "Intentar de nuevo";
}

// A start-up that cannot resolve the brand shows the message page, in the member's language;
// its button tries again.
void TestMainWindow::brandFailureAtStartUpOffersARetry()
{
    QFETCH(int, language);
    AppSettings::setValue(AppSettings::Language, language);
    useScriptedServer();
    // The first brand reply has no usable id and must end on the message page; the normal brand
    // reply queued next serves the retry.
    scripted->script("POST", "/graphql", 200, R"({"data":{"brandByDomain":{"id":""}}})");
    scripted->script("POST", "/graphql", 200, brandReply);
    scripted->script("POST", "/graphql", 200, activeLogin);
    scripted->script("GET", "/api/client/servers", 200, twoServers);
    window = std::make_unique<MainWindow>();
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMessage"), 5000);
    QTEST(child<QLabel>("labelMessage")->text(), "message");
    auto *retry = child<QPushButton>("pushButtonApplyMessage");
    QTEST(retry->text(), "retry");
    QTest::mouseClick(retry, Qt::LeftButton);
    // The retry redoes the lookup and then offers the login page.
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageLogin"), 5000);
    signIn("m@example.com", "pw");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 5000);
    // Request 0 is the failed lookup, so the retried lookup is request 1 and the login is request
    // 2.
    const auto requests = scripted->requestsTo("/graphql");
    QVERIFY(requests.at(1).body.contains("brandByDomain"));
    QVERIFY(requests.at(2).body.contains("memberLogin"));
}

// Latency results, the first sweep's and the periodic refresh's, never move the member.
void TestMainWindow::latencySweepsLeaveOpenPagesOpen()
{
    useScriptedServer();
    scripted->script("POST", "/graphql", 200, brandReply);
    scripted->script("POST", "/graphql", 200, activeLogin);
    scripted->script("GET", "/api/client/servers", 200, twoServers);
    // Every ping the fakes run prints this summary line, so each sweep gets a result at once.
    fakes->script("ping", "STDOUT", "rtt min/avg/max/mdev = 1/2/3/1 ms\n");
    // The tray icon is on so the test can check that sweeps leave it shown; it is switched off
    // again at the end.
    AppSettings::setSwitchState(AppSettings::TrayIcon, true);
    window = std::make_unique<MainWindow>();
    window->show();
    auto *home = window->findChild<MainForm *>();
    // Set before signing in, so refresh sweeps come every 150 ms and three fit easily in five
    // seconds.
    home->session()->connection()->setLatencyRefreshInterval(150);
    signIn("m@example.com", "pw");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 5000);
    // Opens the servers window through the home page's own click slot.
    QVERIFY(QMetaObject::invokeMethod(home, "on_pushButtonExploreLocations_clicked"));
    auto *servers = window->findChild<ServersWindow *>();
    QVERIFY(servers->isVisible());
    auto *tray = window->findChild<QSystemTrayIcon *>();
    QSignalSpy sweeps(home->session(), &Session::pingDone);
    // After at least three pingDone signals, the servers window, the page and the tray must all be
    // unchanged.
    QTRY_VERIFY_WITH_TIMEOUT(sweeps.count() >= 3, 5000);
    QVERIFY(servers->isVisible());
    QCOMPARE(currentPage(), QStringLiteral("pageMain"));
    QVERIFY(tray->isVisible());
    AppSettings::setSwitchState(AppSettings::TrayIcon, false);
}

// The VPN API refuses an expired token: the sign-in is renewed once and the same server asked
// again; no fallback.
void TestMainWindow::expiredTokenOnConnectIsRenewedOnce()
{
    // Long enough for a sign-in and a renewal's retried connect on a loaded machine, short
    // enough to wait out once.
    DemoService shortLived({"--token-lifetime-seconds", "5"});
    // A private demo service whose tokens live five seconds; its endpoints replace the shared
    // one's for this test.
    QVERIFY2(shortLived.isRunning(), qPrintable(shortLived.log()));
    shortLived.exportEndpoints();
    window = std::make_unique<MainWindow>();
    window->show();
    signIn("demo@corvane.test", "demo-password");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 10000);
    auto *home = window->findChild<MainForm *>();
    const QString chosen = home->session()->connection()->currentServer().serverIp;
    auto *button = child<QPushButton>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    // Waiting 5.2 s lets the sign-in token expire before the connect is pressed.
    QTest::qWait(5200);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                              ConnectionController::State::Connected, 10000);
    const QString log = shortLived.log();
    // The service log must show exactly one refused connect and one accepted connect; the server
    // chosen before stays selected.
    QCOMPARE(log.count("POST /api/client/connect 401"), 1);
    QCOMPARE(log.count("POST /api/client/connect 200"), 1);
    QCOMPARE(home->session()->connection()->currentServer().serverIp, chosen);
    // Points the endpoint variables back at the shared demo service before shortLived is
    // destroyed.
    useDemoService();
}

void TestMainWindow::startedHiddenLivesInTheTray_data()
{
    QTest::addColumn<bool>("trayIcon");
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("windowShown");
    // trayIcon is the tray switch, remembered says whether a credential is stored, page is the
    // page reached, and windowShown says whether the window ends visible.
    QTest::newRow("signed in by itself") << true << true << "pageMain" << false;
    QTest::newRow("the login page needs the member") << true << false << "pageLogin" << true;
    QTest::newRow("no tray icon to live in") << false << true << "pageMain" << true;
}

void TestMainWindow::startedHiddenLivesInTheTray()
{
    QFETCH(bool, trayIcon);
    QFETCH(bool, remembered);
    const QString email = QStringLiteral("demo@corvane.test");
    AppSettings::setSwitchState(AppSettings::TrayIcon, trayIcon);
    if (remembered)
        QVERIFY(CredentialVault::write(email, "demo-password", rememberMember(email)));
    window = std::make_unique<MainWindow>();
    // start(true) starts the window hidden; the tray icon follows the switch from the first
    // moment.
    window->start(true);
    auto *tray = window->findChild<QSystemTrayIcon *>();
    QCOMPARE(tray->isVisible(), trayIcon);
    QFETCH(QString, page);
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), page, 10000);
    // The window shows itself only when the member must type, or when there is no tray icon to
    // hold it.
    QTEST(window->isVisible(), "windowShown");
    // At the end the tray icon stays only on the home page with the switch on; on the login page
    // it goes once the window shows.
    QCOMPARE(tray->isVisible(), trayIcon && page == "pageMain");
    AppSettings::setSwitchState(AppSettings::TrayIcon, false);
}

// A whole session through the demo service, with the member whose password has every character
// that needs escaping and a real configuration: the log has the session's lines and no secret.
void TestMainWindow::diagnosticLogHoldsNoSecret()
{
    QTemporaryDir logFolder;
    const QString path = logFolder.filePath("corvane.log");
    // Log output goes to a file in a temporary folder until uninstall is called.
    DiagnosticLog::install(path);
    const QString email = QStringLiteral("quotes@corvane.test");
    // Quotes, a backslash, a tab and a newline: characters a log writer would have to escape.
    const QString password = QStringLiteral("Tricky \"quote\" \\ tab\tnew\nline");
    window = std::make_unique<MainWindow>();
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageLogin"), 10000);
    auto *login = window->findChild<LoginForm *>();
    // The credentials are set and logInClicked is emitted directly, because typing could not put
    // the tab and newline into the field.
    login->setCredentials(email, password);
    // Keeps each received configuration so its private key can be checked later.
    QSignalSpy configs(window->findChild<NetworkManager *>(), &NetworkManager::vpnConfigReceived);
    emit login->logInClicked(email, password);
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 10000);
    auto *home = window->findChild<MainForm *>();
    auto *button = child<QPushButton>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                              ConnectionController::State::Connected, 10000);
    // The tunnel goes away under the client: the tool finds nothing at three readings in a row,
    // and the connection is made again.
    VpnManager *tunnel = home->session()->tunnel();
    // Each reading waits until the tunnel is no longer being read, so the three readings stay
    // separate.
    for (int reading = 0; reading < 3; ++reading) {
        QVERIFY(QMetaObject::invokeMethod(tunnel, "checkConnectionStatus"));
        QTRY_VERIFY_WITH_TIMEOUT(!tunnel->isReadingTunnel(), 5000);
    }
    // The reconnect fetched a second configuration and ends connected again.
    QTRY_COMPARE_WITH_TIMEOUT(configs.count(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                              ConnectionController::State::Connected, 10000);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(tunnel->connectionState(), int(ConnectionState::Disconnected), 10000);
    // logOut is invoked by name, then the window closes, so the sign-out and quit lines are
    // written before the log is uninstalled.
    QVERIFY(QMetaObject::invokeMethod(home, "logOut"));
    QVERIFY(window->close());
    DiagnosticLog::uninstall();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    QVERIFY2(log.contains("Brand ID resolved"), qPrintable(log));
    // What support asks about: one line each, with its level and category.
    const QList<QPair<const char *, int>> events = {
        {"info corvane.app: Signing in", 1},
        {"info corvane.connection: Connecting to server", 2},
        {"info corvane.vpn: WireGuard tunnel is up", 2},
        {"info corvane.connection: Connection state: Connected", 2},
        {"warning corvane.vpn: The tunnel is gone: its tool no longer finds it", 1},
        {"warning corvane.connection: The tunnel was lost", 1},
        {"info corvane.connection: Connection state: Reconnecting (TunnelLost)", 1},
        {"info corvane.connection: Disconnecting at the member's request", 1},
        {"info corvane.connection: Connection state: Disconnected", 1},
        {"Signed out", 1},
        {"Quitting", 1}};
    // Each line must appear exactly as often as listed: the connect lines twice because of the
    // reconnect, the loss lines once.
    for (const auto &event : events)
        QVERIFY2(log.count(QLatin1String(event.first)) == event.second, event.first);
    // Neither the password nor a bearer token reaches the log.
    QVERIFY(!log.contains("Tricky"));
    QVERIFY(!log.contains("Bearer"));
    QCOMPARE(configs.count(), 2);
    for (const QList<QVariant> &received : qAsConst(configs)) {
        const QString config = QString::fromUtf8(received.at(0).toByteArray());
        const QRegularExpression privateKey("PrivateKey\\s*=\\s*(\\S+)");
        const QString key = privateKey.match(config).captured(1);
        // A WireGuard private key is 44 characters in base64, so the size check makes sure a whole
        // key was captured before it is searched for.
        QVERIFY(key.size() == 44);
        QVERIFY(!log.contains(key));
    }
}

// The running copy lives in the tray; a second launch's request shows and activates its window.
void TestMainWindow::secondLaunchBringsTheWindowUp()
{
    QTemporaryDir runtime;
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    // A temporary runtime folder while the channel exists, so the activation request meets only
    // this test's channel.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    AppSettings::setSwitchState(AppSettings::TrayIcon, true);
    window = std::make_unique<MainWindow>();
    ActivationChannel channel;
    // The channel's show request calls bringToFront on the window.
    connect(&channel, &ActivationChannel::showRequested, window.get(), &MainWindow::bringToFront);
    window->start(true);
    QVERIFY(!window->isVisible());
    // The hidden window must become visible and then active after the second-launch request.
    QVERIFY(ActivationChannel::askRunningInstanceToShow());
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 5000);
    AppSettings::setSwitchState(AppSettings::TrayIcon, false);
    qputenv("XDG_RUNTIME_DIR", previousRuntime);
}

void TestMainWindow::notificationsGoToTheDesktopService_data()
{
    QTest::addColumn<bool>("notifications");
    QTest::newRow("switch on") << true;
    QTest::newRow("switch off") << false;
}

// With a notification service on the session bus, each state change is one Notify call with
// the tray's text; with the switch off, none.
void TestMainWindow::notificationsGoToTheDesktopService()
{
    QFETCH(bool, notifications);
    // Registers on the session bus for this test only; isServing fails the test if the name cannot
    // be taken.
    NotificationDaemon daemon;
    QVERIFY(daemon.isServing());
    AppSettings::setSwitchState(AppSettings::Notifications, notifications);
    window = std::make_unique<MainWindow>();
    auto *home = window->findChild<MainForm *>();
    // The tray icon is turned on through the home page's signal.
    emit home->changeTrayIconState(true);
    ServerData oslo;
    oslo.id = 1;
    oslo.name = "Oslo";
    // The server list holds Oslo so the state changes can name it.
    home->session()->setServers({oslo});
    TunnelState connecting = tunnelState(TunnelState::Kind::Connecting);
    connecting.server = oslo;
    TunnelState connected = tunnelState(TunnelState::Kind::Connected);
    connected.server = oslo;
    // Two changes are emitted straight from the controller: from nothing to connecting, then from
    // connecting to connected.
    emit home->session()->connection()->stateChanged(connecting, TunnelState());
    emit home->session()->connection()->stateChanged(connected, connecting);
    // The D-Bus calls are asynchronous; the wait lets them reach the daemon through this process's
    // event loop.
    QTest::qWait(300);
    // Reset before the checks, so the switch is off for later tests even if a check fails.
    AppSettings::setSwitchState(AppSettings::Notifications, false);
    if (!notifications) {
        QVERIFY(daemon.calls.isEmpty());
        return;
    }
    // One call per change, with the state in the body, the application's name as summary and its
    // icon name.
    QCOMPARE(daemon.calls.size(), 2);
    QCOMPARE(daemon.calls.at(0).body, QStringLiteral("Connecting to Oslo"));
    QCOMPARE(daemon.calls.at(1).body, QStringLiteral("Connected to Oslo"));
    QCOMPARE(daemon.calls.at(1).summary, QStringLiteral("Corvane"));
    QCOMPARE(daemon.calls.at(1).icon, QStringLiteral("org.corvane.Corvane"));
}

// A whole connect and disconnect through the real controller, as the desktop's notification
// service hears them: one notification per change of the state, none for a step within one (the
// handshake awaited) and none for a block put or lifted on the way.
void TestMainWindow::aConnectAndDisconnectSayEachChangeOnce()
{
    useScriptedServer();
    scripted->script("POST", "/graphql", 200, brandReply);
    scripted->script("POST", "/graphql", 200, activeLogin);
    scripted->script("GET", "/api/client/servers", 200, twoServers);
    // With the kill switch on, the disconnect ends in the Blocked state rather than Disconnected.
    scripted->script("POST", "/api/client/connect", 200, connectReply());
    scripted->script("POST", "/api/client/disconnect", 200, R"({"status":"success"})");
    NotificationDaemon daemon;
    QVERIFY(daemon.isServing());
    AppSettings::setSwitchState(AppSettings::Notifications, true);
    AppSettings::setSwitchState(AppSettings::TrayIcon, true);
    AppSettings::setSwitchState(AppSettings::KillSwitch, true);

    window = std::make_unique<MainWindow>();
    window->show();
    auto *home = window->findChild<MainForm *>();
    signIn("m@example.com", "pw");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 5000);
    auto *button = child<QPushButton>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    // The selected server's name, used in every expected body.
    const QString location = home->session()->connection()->currentServer().name;
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                              ConnectionController::State::Connected, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                              ConnectionController::State::Blocked, 10000);
    // The disconnect request reaches the service while the block holds.
    QTRY_COMPARE_WITH_TIMEOUT(scripted->requestsTo("/api/client/disconnect").size(), 1, 5000);
    // The block goes as the member lifts it, and leaves nothing for the next start to find.
    QTest::mouseClick(child<QPushButton>("pushButtonKillSwitch"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                              ConnectionController::State::Disconnected, 5000);

    QStringList said;
    for (const auto &call : daemon.calls)
        said << call.body;
    // Exactly these four bodies, in order.
    QCOMPARE(said,
             (QStringList{"Connecting to " + location, "Connected to " + location,
                          "Disconnecting from " + location, "Disconnected from " + location}));
}

// A renewal changes the token and nothing else: the page stays, the list is not asked for again,
// the tunnel is neither removed nor installed, and the next request carries the new token.
// Signed out, nothing renews.
void TestMainWindow::tokenIsRenewedWhileTheHomePageIsShown()
{
    useScriptedServer();
    scripted->script("POST", "/graphql", 200, brandReply);
    scripted->script("POST", "/graphql", 200, activeLogin);
    // The renewal reply carries token t2 in place of t1.
    scripted->script("POST", "/graphql", 200, QByteArray(activeLogin).replace("\"t1\"", "\"t2\""));
    scripted->script("GET", "/api/client/servers", 200, twoServers);
    scripted->script("POST", "/api/client/connect", 200, connectReply());
    scripted->script("POST", "/api/client/disconnect", 200, R"({"status":"success"})");
    window = std::make_unique<MainWindow>();
    // A renewal every 1.5 s, short enough to observe within the test.
    window->setJwtRefreshInterval(1500);
    window->show();
    auto *home = window->findChild<MainForm *>();
    // Both servers' latency results arrive before the log-out: a late one would show the home
    // page again, and with it restart the renewal.
    QSignalSpy sweep(home->session(), &Session::pingDone);
    signIn("m@example.com", "pw");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 5000);
    // One pingDone for each of the two servers before the page spy starts.
    QTRY_COMPARE_WITH_TIMEOUT(sweep.count(), 2, 5000);
    QSignalSpy pages(child<QStackedWidget>("stackedWidget"), &QStackedWidget::currentChanged);
    auto *button = child<QPushButton>("pushButtonChangeConnectionState");
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                              ConnectionController::State::Connected, 5000);
    // Tool calls and the login count are read once connected; a renewal must add a login and no
    // wg-quick call.
    const QStringList toolCalls = fakes->callsOf("wg-quick");
    const int loginsBefore = loginRequests();
    QTRY_VERIFY_WITH_TIMEOUT(loginRequests() > loginsBefore, 5000);
    // A short pause for anything the renewal might set off.
    QTest::qWait(300);

    QCOMPARE(pages.count(), 0);
    // The server list was fetched once, at sign-in.
    QCOMPARE(scripted->requestsTo("/api/client/servers").size(), 1);
    QCOMPARE(fakes->callsOf("wg-quick"), toolCalls);
    QCOMPARE(home->session()->connection()->state(), ConnectionController::State::Connected);
    QCOMPARE(sweep.count(), 2);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(scripted->requestsTo("/api/client/disconnect").size(), 1, 5000);
    // The disconnect carries the renewed token.
    QCOMPARE(scripted->requestsTo("/api/client/disconnect").first().headers.value("authorization"),
             QStringLiteral("Bearer t2"));

    home->session()->logOut();
    // What the client sends from now on, not what the server receives: a renewal sent just
    // before the log-out may still be on its way.
    QSignalSpy loginsAfterLogOut(home->session()->signIn(), &SignInController::requestLoginData);
    // A late latency result does not bring the home page back, nor any renewal.
    emit home->session()->pingDone();
    QCOMPARE(currentPage(), QStringLiteral("pageLogin"));
    // 1.8 s is longer than the 1.5 s renewal interval, so a renewal timer still running would have
    // fired by now.
    QTest::qWait(1800);
    QCOMPARE(loginsAfterLogOut.count(), 0);
}

void TestMainWindow::trayMenuFollowsTheState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("connectText");
    QTest::addColumn<bool>("connectEnabled");
    // state is cast to TunnelState::Kind; status is the first, disabled entry, and connectText and
    // connectEnabled describe the second.
    QTest::newRow("Connected") << 0 << "Connected to Oslo"
                               << "Disconnect" << true;
    QTest::newRow("Disconnected") << 1 << "Oslo"
                                  << "Connect" << true;
    QTest::newRow("Connecting") << 2 << "Oslo"
                                << "Connecting..." << false;
    QTest::newRow("Disconnecting") << 3 << "Oslo"
                                   << "Disconnecting..." << false;
    QTest::newRow("Error") << 4 << "Oslo"
                           << "Connect" << true;
}

void TestMainWindow::trayMenuFollowsTheState()
{
    QFETCH(int, state);
    window = std::make_unique<MainWindow>();
    auto *home = window->findChild<MainForm *>();
    auto *tray = window->findChild<QSystemTrayIcon *>();
    // "Close application" stands until the stored language is applied after the brand lookup.
    QCOMPARE(tray->contextMenu()->actions().at(4)->text(), QStringLiteral("Close application"));
    QTRY_COMPARE_WITH_TIMEOUT(tray->contextMenu()->actions().at(4)->text(), QStringLiteral("Exit"),
                              5000);
    ServerData oslo;
    oslo.id = 1;
    oslo.name = "Oslo";
    home->session()->setServers({oslo});
    TunnelState shown = tunnelState(TunnelState::Kind(state));
    shown.server = oslo;
    // The state is emitted as if from the controller, with an empty previous state.
    emit home->session()->connection()->stateChanged(shown, TunnelState());
    const QList<QAction *> actions = tray->contextMenu()->actions();
    // Five entries: status, connect, separator, Show and Exit.
    QCOMPARE(actions.size(), 5);
    QTEST(actions.at(0)->text(), "status");
    QVERIFY(!actions.at(0)->isEnabled());
    QTEST(actions.at(1)->text(), "connectText");
    QTEST(actions.at(1)->isEnabled(), "connectEnabled");
    QVERIFY(actions.at(2)->isSeparator());
    QCOMPARE(actions.at(3)->text(), QStringLiteral("Show"));
    QCOMPARE(actions.at(4)->text(), QStringLiteral("Exit"));
}

void TestMainWindow::closingHidesToTheTrayOnlyWithTheIconShown()
{
    window = std::make_unique<MainWindow>();
    window->show();
    auto *home = window->findChild<MainForm *>();
    emit home->changeTrayIconState(true);
    // With the tray icon shown, close is refused and the window is only hidden; without it, close
    // succeeds.
    QVERIFY(!window->close());
    QVERIFY(!window->isVisible());
    window->show();
    emit home->changeTrayIconState(false);
    QVERIFY(window->close());
}

// The frameless window's own controls are reachable on every page, also over the page windows.
void TestMainWindow::windowControlsStayOnTopOfEveryPage()
{
    window = std::make_unique<MainWindow>();
    window->show();
    // Each control's centre, mapped into the window, must hit the control itself; any widget laid
    // over it makes this false.
    const auto controlsOnTop = [this] {
        for (const char *name : {"pushButtonMinimize", "pushButtonClose"}) {
            auto *control = child<QPushButton>(name);
            const QPoint centre = control->mapTo(window.get(), control->rect().center());
            if (window->childAt(centre) != control)
                return false;
        }
        return true;
    };
    QVERIFY(controlsOnTop());
    signIn("demo@corvane.test", "demo-password");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 10000);
    QVERIFY(controlsOnTop());
    auto *home = window->findChild<MainForm *>();
    // The three home-page openers are invoked by slot name, and the controls must stay on top
    // after each one.
    for (const char *opener :
         {"on_pushButtonExploreLocations_clicked", "on_pushButtonSettingsNav_clicked",
          "on_pushButtonAccountNav_clicked"}) {
        QVERIFY(QMetaObject::invokeMethod(home, opener));
        QVERIFY2(controlsOnTop(), opener);
    }
    QCOMPARE(child<QPushButton>("pushButtonClose")->toolTip(), QStringLiteral("Close"));
}

void TestMainWindow::windowControlsMinimizeAndClose_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("trayIcon");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("minimise") << "pushButtonMinimize" << false << "minimised";
    QTest::newRow("close, tray icon shown") << "pushButtonClose" << true << "hidden to the tray";
    QTest::newRow("close, no tray icon") << "pushButtonClose" << false << "closed";
}

void TestMainWindow::windowControlsMinimizeAndClose()
{
    QFETCH(QString, control);
    QFETCH(bool, trayIcon);
    QFETCH(QString, outcome);
    window = std::make_unique<MainWindow>();
    window->show();
    emit window->findChild<MainForm *>()->changeTrayIconState(trayIcon);
    // Destruction is watched so the close row can see Qt delete the window.
    QSignalSpy destroyed(window.get(), &QObject::destroyed);
    // With WA_DeleteOnClose, a real close deletes the window.
    window->setAttribute(Qt::WA_DeleteOnClose);
    QTest::mouseClick(child<QPushButton>(qPrintable(control)), Qt::LeftButton);
    if (outcome == "closed") {
        QTRY_COMPARE(destroyed.count(), 1);
        // Qt has already deleted the window, so the pointer is released to avoid a second delete.
        window.release();
        return;
    }
    QCOMPARE(destroyed.count(), 0);
    // Minimising keeps the window visible; closing with the tray icon shown hides it; neither
    // destroys it.
    QCOMPARE(window->isMinimized(), outcome == "minimised");
    QCOMPARE(window->isVisible(), outcome == "minimised");
}

void TestMainWindow::staleTunnel_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::newRow("stale on: the next server by latency") << "switched";
    QTest::newRow("handshakes again: protected") << "recovered";
}

// Sending into a session with no handshake for more than 180 s shows the connection unstable in
// the pill and the tray; staying so moves it once to the fastest other server with a
// notification, the member's choice stays; a new handshake clears it.
void TestMainWindow::staleTunnel()
{
    QFETCH(QString, outcome);
    useScriptedServer();
    scripted->script("POST", "/graphql", 200, brandReply);
    scripted->script("POST", "/graphql", 200, activeLogin);
    scripted->script("GET", "/api/client/servers", 200, threeServers);
    // One configuration answers both connects, the first and the move to another server, with a
    // disconnect queued between them.
    const QByteArray configReply = connectReply();
    scripted->script("POST", "/api/client/connect", 200, configReply);
    scripted->script("POST", "/api/client/disconnect", 200, R"({"status":"success"})");
    scripted->script("POST", "/api/client/connect", 200, configReply);
    // Fake ping results by address, with the dots written as underscores: 10 ms for Oslo, 50 for
    // Rome and 30 for Bern. Leaving Oslo, Bern at 30 ms beats Rome, so the move goes to 127.0.1.3.
    for (const auto &[host, rtt] :
         {std::pair{"127_0_1_1", 10}, {"127_0_1_2", 50}, {"127_0_1_3", 30}})
        fakes->script("ping", QStringLiteral("STDOUT_FOR_%1").arg(host),
                      QStringLiteral("rtt min/avg/max/mdev = %1/%1/%1/0 ms\n").arg(rtt));
    NotificationDaemon daemon;
    QVERIFY(daemon.isServing());
    AppSettings::setSwitchState(AppSettings::Notifications, true);
    AppSettings::setSwitchState(AppSettings::TrayIcon, true);

    window = std::make_unique<MainWindow>();
    window->show();
    auto *home = window->findChild<MainForm *>();
    QSignalSpy sweep(home->session(), &Session::pingDone);
    signIn("m@example.com", "pw");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 5000);
    // Waits for the first sweep so every server has a latency before the connect.
    QTRY_VERIFY_WITH_TIMEOUT(sweep.count() >= 1, 5000);
    VpnManager::Timings timings;
    // Status is polled every 50 ms. The switch row gives up after 0.5 s of staleness; the recovery
    // row waits an hour, so only the handshake decides there.
    timings.statusPollMs = 50;
    timings.staleGiveUpMs = outcome == "switched" ? 500 : 3600000;
    home->session()->tunnel()->setTimings(timings);
    auto *button = child<QPushButton>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                              ConnectionController::State::Connected, 10000);

    // Packets go out, nothing comes back, and the newest handshake is 200 s old.
    quint64 sent = 0;
    // Every 10 ms the sent column grows by 1000 while the received column stays at 500.
    QTimer sending;
    connect(&sending, &QTimer::timeout, this, [&] {
        sent += 1000;
        fakes->script("wg", "STDOUT_FOR_TRANSFER", QStringLiteral("k\t500\t%1\n").arg(sent));
    });
    sending.start(10);
    // The newest handshake is 200 s old, beyond the 180 s limit.
    fakes->script("wg", "STDOUT_FOR_LATEST_HANDSHAKES",
                  QStringLiteral("k\t%1\n").arg(QDateTime::currentSecsSinceEpoch() - 200));
    // Counts connect requests from here: the switch row expects one, the recovery row none.
    QSignalSpy requests(home->session()->connection(), &ConnectionController::requestVpnConnect);
    auto *pill = child<QLabel>("labelStatusPillText");
    auto *tray = window->findChild<QSystemTrayIcon *>();
    QTRY_COMPARE_WITH_TIMEOUT(pill->text(), QStringLiteral("Connection unstable"), 5000);
    QCOMPARE(tray->contextMenu()->actions().at(0)->text(), QStringLiteral("Connection unstable"));
    // The tunnel itself still counts as connected, and the tray still offers Disconnect.
    QCOMPARE(home->session()->tunnel()->connectionState(), int(ConnectionState::Connected));
    QCOMPARE(tray->contextMenu()->actions().at(1)->text(), QStringLiteral("Disconnect"));

    if (outcome == "recovered") {
        // A new language keeps the warning, in that language.
        auto *languages = window->findChild<LanguageManager *>();
        // A language change while unstable must translate the warning, not drop it.
        languages->languageChanged(Translation::French);
        QCOMPARE(pill->text(), QStringLiteral("Connexion instable"));
        languages->languageChanged(Translation::English);
        QCOMPARE(pill->text(), QStringLiteral("Connection unstable"));
        // A handshake dated now ends the warning, and the tray reads as connected to Oslo again.
        fakes->script("wg", "STDOUT_FOR_LATEST_HANDSHAKES",
                      QStringLiteral("k\t%1\n").arg(QDateTime::currentSecsSinceEpoch()));
        QTRY_COMPARE_WITH_TIMEOUT(pill->text(), QStringLiteral("Protected"), 5000);
        QCOMPARE(tray->contextMenu()->actions().at(0)->text(), QStringLiteral("Connected to Oslo"));
        QCOMPARE(requests.count(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 1, 5000);
        // One connect request, to the fastest other server by latency.
        QCOMPARE(requests.first().at(0).toString(), QStringLiteral("127.0.1.3"));
        // The new server answers.
        sending.stop();
        fakes->script("wg", "STDOUT_FOR_LATEST_HANDSHAKES",
                      QStringLiteral("k\t%1\n").arg(QDateTime::currentSecsSinceEpoch()));
        QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                                  ConnectionController::State::Connected, 10000);
        // After a short pause, still only one move was requested.
        QTest::qWait(200);
        QCOMPARE(requests.count(), 1);
        // The member's stored server stays 1, Oslo, and a notification names both servers.
        QCOMPARE(AppSettings::value(AppSettings::LastServerId).toInt(), 1);
        QVERIFY(std::any_of(daemon.calls.begin(), daemon.calls.end(), [](const auto &call) {
            return call.body == QStringLiteral("Oslo stopped answering: connecting to Bern");
        }));
    }
}

// With the switch on the block is never lifted on Linux: not for the login page, the sign-in or
// a token renewal; while connected only the tunnel carries traffic; an explicit quit removes the
// tunnel, tells the service and lifts the block.
void TestMainWindow::killSwitchHoldsFromStartToQuit()
{
    useScriptedServer();
    scripted->script("POST", "/graphql", 200, brandReply);
    scripted->script("POST", "/graphql", 200, activeLogin);
    scripted->script("GET", "/api/client/servers", 200, twoServers);
    scripted->script("POST", "/api/client/connect", 200, connectReply());
    scripted->script("POST", "/api/client/disconnect", 200, R"({"status":"success"})");
    AppSettings::setSwitchState(AppSettings::KillSwitch, true);
    // nftCalls keeps the recorded nft calls; lifts counts those naming VPNKillSwitchAllow.
    const auto nftCalls = [this] { return fakes->calls().filter(QRegularExpression("^nft\t")); };
    const auto lifts = [&] { return nftCalls().filter("VPNKillSwitchAllow").size(); };

    window = std::make_unique<MainWindow>();
    // Short intervals for the renewal and the quit notice keep the test quick.
    window->setJwtRefreshInterval(1000);
    window->setQuitNoticeTimeout(3000);
    window->show();
    auto *home = window->findChild<MainForm *>();
    // Building the window alone puts the block in place: one nft call with a drop policy.
    QCOMPARE(nftCalls().size(), 1);
    QVERIFY(nftCalls().first().contains("policy drop;"));
    signIn("m@example.com", "pw");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 5000);
    // At least one renewal has been sent, and there is still no lift.
    QTRY_VERIFY_WITH_TIMEOUT(loginRequests() >= 2, 5000);
    QCOMPARE(lifts(), 0);
    QVERIFY(home->session()->tunnel()->isKillSwitchActive());

    auto *button = window->findChild<QPushButton *>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                              ConnectionController::State::Connected, 5000);
    QCOMPARE(lifts(), 0);
    // Once connected, the latest rule set accepts traffic that leaves through the tunnel
    // interface.
    QVERIFY(nftCalls().last().contains("oifname \"vpn_wg0\" accept"));
    // Every DNS rule in any nft call must name a destination address; calls are split at the
    // two-character sequence backslash n.
    for (const QString &call : nftCalls()) {
        for (const QString &line : call.split("\\n")) {
            if (line.contains("dport 53"))
                QVERIFY2(line.contains(" daddr "), qPrintable(line));
        }
    }

    // The configuration file must exist while connected and be gone after the quit.
    const QString configFile = home->session()->tunnel()->configFilePath();
    QVERIFY(QFile::exists(configFile));
    const int callsBefore = fakes->calls().size();
    // Hiding the tray icon makes close a real quit instead of hiding to the tray.
    window->findChild<QSystemTrayIcon *>()->hide();
    QVERIFY(window->close());
    const QStringList atQuit = fakes->calls().mid(callsBefore);
    // Exactly two tool calls at quit, wg-quick down first and then the lift, and the service hears
    // one disconnect.
    QCOMPARE(atQuit.size(), 2);
    QVERIFY(atQuit.first().startsWith("wg-quick\tdown\t"));
    QVERIFY(atQuit.last().contains("VPNKillSwitchAllow"));
    QVERIFY(!QFile::exists(configFile));
    QCOMPARE(scripted->requestsTo("/api/client/disconnect").size(), 1);
}

// A run that ended without cleaning up left its block noted: at the next start the block follows
// the switch (off: lifted), the log says so, and the member is told once, in their language.
void TestMainWindow::whatAnEarlierRunLeftIsToldOnce()
{
    useScriptedServer();
    scripted->script("POST", "/graphql", 200, brandReply);
    // The note is created as an empty file in the state directory.
    QVERIFY(QDir().mkpath(Platform::stateDirectory()));
    QFile note(Platform::stateDirectory() + "/kill-switch-in-force");
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.close();
    NotificationDaemon daemon;
    QVERIFY(daemon.isServing());
    AppSettings::setSwitchState(AppSettings::Notifications, true);
    AppSettings::setValue(AppSettings::Language, int(Translation::French));
    const QString notice = QStringLiteral(
        "La dernière session de Corvane ne s'est pas terminée proprement : son blocage suit "
        "maintenant votre réglage du kill switch, et un tunnel laissé part avant la prochaine "
        "connexion.");

    // The warning the start-up logs about the left block is expected, so it does not fail the
    // test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^A kill switch block left by an "));
    window = std::make_unique<MainWindow>();
    window->show();
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageLogin"), 5000);
    const auto told = [&] {
        return std::count_if(daemon.calls.begin(), daemon.calls.end(),
                             [&](const auto &call) { return call.body == notice; });
    };
    // The French notice goes out once, the nft table is deleted and the note removed; 300 ms later
    // it has still been sent only once.
    QTRY_COMPARE_WITH_TIMEOUT(told(), 1, 5000);
    QVERIFY(!fakes->callsOf("nft").filter("delete table inet VPNKillSwitch").isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!note.exists(), 5000);
    QTest::qWait(300);
    QCOMPARE(told(), 1);
    AppSettings::setSwitchState(AppSettings::Notifications, false);
}

// The firewall refuses the block: the card says so, a notification goes out, and a connect with
// the switch on ends in an error before anything is asked; with the switch off it goes ahead.
void TestMainWindow::aBlockThatFailsIsSaidAndStopsTheConnect()
{
    useScriptedServer();
    scripted->script("POST", "/graphql", 200, brandReply);
    scripted->script("POST", "/graphql", 200, activeLogin);
    scripted->script("GET", "/api/client/servers", 200, twoServers);
    scripted->script("POST", "/api/client/connect", 200, connectReply());
    // Every nft call exits with 1 and prints this error.
    fakes->script("nft", "EXIT", "1");
    fakes->script("nft", "STDERR", "Error: Could not process rule: Operation not permitted\n");
    NotificationDaemon daemon;
    QVERIFY(daemon.isServing());
    AppSettings::setSwitchState(AppSettings::Notifications, true);
    AppSettings::setSwitchState(AppSettings::KillSwitch, true);

    window = std::make_unique<MainWindow>();
    window->show();
    auto *home = window->findChild<MainForm *>();
    auto *caption = child<QLabel>("labelKillSwitchCaption");
    const QString notInForce = QStringLiteral("Block not in force: the firewall refused it");
    // Right after the window is built, the caption and the fault both reflect the refusal.
    QCOMPARE(caption->text(), notInForce);
    QCOMPARE(home->session()->tunnel()->killSwitchFault(),
             VpnManager::KillSwitchFault::FirewallRefused);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(daemon.calls.begin(), daemon.calls.end(),
                                         [&](const auto &call) { return call.body == notInForce; }),
                             5000);

    signIn("m@example.com", "pw");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 5000);
    auto *button = child<QPushButton>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QTest::mouseClick(button, Qt::LeftButton);
    // With the switch on, the connect ends in an error before any connect request or wg-quick up.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>("labelStatusPillText")->text(),
                              QStringLiteral("Connection Error"), 5000);
    QVERIFY(scripted->requestsTo("/api/client/connect").isEmpty());
    QVERIFY(fakes->calls().filter("wg-quick").filter("\tup\t").isEmpty());

    // Turning the switch off restores the usual caption and lets the next connect succeed.
    QTest::mouseClick(child<QPushButton>("pushButtonKillSwitch"), Qt::LeftButton);
    QCOMPARE(caption->text(), QStringLiteral("STOP TRAFFIC IF VPN DROPS"));
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                              ConnectionController::State::Connected, 5000);
}

void TestMainWindow::windowsSignInUnderTheKillSwitch_data()
{
    QTest::addColumn<bool>("goodPassword");
    QTest::addColumn<int>("favouritesDelayMs");
    // goodPassword picks the login reply; favouritesDelayMs holds back the favourites reply.
    QTest::newRow("signed in") << true << 0;
    QTest::newRow("wrong password") << false << 0;
    QTest::newRow("favourites answered late") << true << 1500;
}

// The Windows block stops every outbound request, the client's own too. With the switch on, the
// whole sign-in (brand, login, server list, favourites) runs with the block lifted, however late
// its last reply comes; the block is back once it ends, well or not; a connect lifts it again.
// The scripted service answers only while the fake netsh's last word was not the block.
void TestMainWindow::windowsSignInUnderTheKillSwitch()
{
    QFETCH(bool, goodPassword);
    QFETCH(int, favouritesDelayMs);
    // Windows commands from here on; cleanup restores the native set.
    Platform::CommandSet::use(Platform::CommandSet::Kind::Windows);
    useScriptedServer();
    scripted->script("POST", "/graphql", 200, brandReply);
    scripted->script("POST", "/graphql", 200,
                     goodPassword ? QByteArray(activeLogin)
                                  : QByteArray(R"({"errors":[{"message":"bad"}],"data":null})"));
    // The favourites reply is built as a Reply so it can be delayed.
    ScriptedHttpServer::Reply favourites;
    favourites.body = R"({"data":{"member":{"info":{"vpn":{"favoriteServers":["2"]}}}}})";
    favourites.delayMs = favouritesDelayMs;
    scripted->script("POST", "/graphql", favourites);
    scripted->script("GET", "/api/client/servers", 200, twoServers);
    scripted->script("POST", "/api/client/connect", 200, connectReply());
    AppSettings::setSwitchState(AppSettings::KillSwitch, true);
    FakePrograms *tools = fakes.get();
    // The block counts as in force when the last recorded netsh call holds an add; setBlocked
    // hands this check to the scripted server.
    const auto blockInForce = [tools] {
        const QStringList netsh = tools->calls().filter(QRegularExpression("^netsh\t"));
        return !netsh.isEmpty() && netsh.last().contains("\tadd\t");
    };
    scripted->setBlocked(blockInForce);

    window = std::make_unique<MainWindow>();
    window->show();
    auto *home = window->findChild<MainForm *>();
    signIn("m@example.com", "pw");
    // A failed sign-in still sends no blocked request and leaves the block in force.
    if (!goodPassword) {
        QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("labelLoginError")->isVisible(), 5000);
        QCOMPARE(currentPage(), QStringLiteral("pageLogin"));
        QVERIFY(scripted->blockedRequests().isEmpty());
        QVERIFY(blockInForce());
        QVERIFY(home->session()->tunnel()->isKillSwitchActive());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->favoriteServers(), QVector<int>{2}, 5000);
    // The block returns after the whole sign-in, including a late favourites reply.
    QTRY_VERIFY_WITH_TIMEOUT(blockInForce(), 5000);
    QVERIFY(home->session()->tunnel()->isKillSwitchActive());
    QVERIFY(scripted->blockedRequests().isEmpty());
    // The server list was asked for once, and no request was refused.
    QCOMPARE(scripted->requestsTo("/api/client/servers").size(), 1);

    auto *button = child<QPushButton>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                              ConnectionController::State::Connected, 5000);
    QVERIFY(scripted->blockedRequests().isEmpty());
    // While connected the block is lifted, and wireguard.exe installed the tunnel service exactly
    // once.
    QVERIFY(!blockInForce());
    QVERIFY(fakes->calls()
                .filter(QRegularExpression("^wireguard.exe\t/installtunnelservice\t"))
                .size() == 1);
}

// After log-out nothing is sent, swept or connected until the next sign-in: not when the network
// returns, not for a renewal answered late, not on waking; the next member's sign-in connects
// nothing by itself.
void TestMainWindow::logOutEndsEveryConnectionActivity()
{
    useScriptedServer();
    scripted->script("POST", "/graphql", 200, brandReply);
    scripted->script("POST", "/graphql", 200, activeLogin);
    // Further login replies are queued after the sign-in, one of them held back 400 ms.
    scripted->script("POST", "/graphql", 200, activeLogin);
    ScriptedHttpServer::Reply lateRenewal;
    lateRenewal.body = activeLogin;
    lateRenewal.delayMs = 400;
    scripted->script("POST", "/graphql", lateRenewal);
    scripted->script("POST", "/graphql", 200, activeLogin);
    scripted->script("GET", "/api/client/servers", 200, twoServers);
    // The connect is refused with 401, which sets off a renewal.
    scripted->script("POST", "/api/client/connect", 401, R"({"error":"jwt expired"})");

    window = std::make_unique<MainWindow>();
    window->show();
    auto *home = window->findChild<MainForm *>();
    // Both monitors are found among the window's children; the test emits their signals itself.
    auto *network = window->findChild<NetworkMonitor *>();
    auto *sleep = window->findChild<SleepMonitor *>();
    QVERIFY(network && sleep);
    signIn("m@example.com", "pw");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 5000);
    auto *button = child<QPushButton>("pushButtonChangeConnectionState");
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QTest::mouseClick(button, Qt::LeftButton);
    // The connect is refused for the token; its renewal is on the way when the network goes.
    QTRY_COMPARE_WITH_TIMEOUT(loginRequests(), 2, 5000);
    // The network is reported gone, then the member logs out while the renewal is pending.
    emit network->onlineChanged(false);
    QVERIFY(QMetaObject::invokeMethod(home, "logOut"));
    QCOMPARE(currentPage(), QStringLiteral("pageLogin"));

    // The spies start after the log-out, so any sweep or connect request from now on is counted.
    QSignalSpy sweeps(home->session()->connection(), &ConnectionController::requestPings);
    QSignalSpy connects(home->session()->connection(), &ConnectionController::requestVpnConnect);
    // 800 ms outlasts the 400 ms held-back reply.
    QTest::qWait(800);
    // Network back, a route change and a wake from sleep must each have no effect.
    emit network->onlineChanged(true);
    emit network->routeChanged();
    emit sleep->resumed();
    QTest::qWait(200);
    QCOMPARE(connects.count(), 0);
    QCOMPARE(sweeps.count(), 0);
    // The only connect the service saw is the refused one.
    QCOMPARE(scripted->requestsTo("/api/client/connect").size(), 1);
    QCOMPARE(currentPage(), QStringLiteral("pageLogin"));

    // The next member's sign-in reaches the home page but asks for no connect by itself.
    signIn("other@example.com", "pw2");
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(), QStringLiteral("pageMain"), 5000);
    QTest::qWait(300);
    QCOMPARE(connects.count(), 0);
    QCOMPARE(scripted->requestsTo("/api/client/connect").size(), 1);
}

void TestMainWindow::trayBringsAMinimisedWindowBack_data()
{
    QTest::addColumn<bool>("fromMenu");
    // fromMenu picks the tray menu's Show entry; otherwise the tray gets a double-click
    // activation.
    QTest::newRow("Show entry") << true;
    QTest::newRow("double-click") << false;
}

void TestMainWindow::trayBringsAMinimisedWindowBack()
{
    QFETCH(bool, fromMenu);
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(window->windowState() & Qt::WindowMinimized, 5000);
    auto *tray = window->findChild<QSystemTrayIcon *>();
    // Index 3 is the Show entry, as trayMenuFollowsTheState checks.
    if (fromMenu)
        tray->contextMenu()->actions().at(3)->trigger();
    else
        emit tray->activated(QSystemTrayIcon::DoubleClick);
    // Either way the window is restored and visible.
    QTRY_VERIFY_WITH_TIMEOUT(!(window->windowState() & Qt::WindowMinimized), 5000);
    QVERIFY(window->isVisible());
}

void TestMainWindow::emailExpression_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("valid");
    // Endings of two to four letters pass and one or five letters fail. The whole string must be
    // the address, so blanks or text around it fail.
    QTest::newRow("plain") << "member@example.com" << true;
    QTest::newRow("capitals") << "MEMBER@EXAMPLE.COM" << true;
    QTest::newRow("signs") << "first.last+vpn_1%x-y@mail-host.co.uk" << true;
    QTest::newRow("four-letter ending") << "a@b.info" << true;
    QTest::newRow("one-letter ending") << "a@b.c" << false;
    QTest::newRow("five-letter ending") << "a@b.email" << false;
    QTest::newRow("blank before") << " a@b.com" << false;
    QTest::newRow("blank after") << "a@b.com " << false;
    QTest::newRow("text around") << "mail a@b.com now" << false;
    QTest::newRow("no at") << "member.example.com" << false;
    QTest::newRow("empty") << "" << false;
}

void TestMainWindow::emailExpression()
{
    QFETCH(QString, email);
    // isValidEmail is static and needs no window.
    QTEST(MainWindow::isValidEmail(email), "valid");
}

void TestMainWindow::dragging_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QPoint>("pressAt");
    QTest::addColumn<bool>("moves");
    // target names the widget pressed, pressAt is in that widget's coordinates, and moves says
    // whether the window follows the drag.
    QTest::newRow("button") << "button" << QPoint(5, 5) << false;
    QTest::newRow("line edit") << "lineEdit" << QPoint(5, 5) << false;
    QTest::newRow("list") << "list" << QPoint(5, 5) << false;
    QTest::newRow("scroll bar") << "scrollBar" << QPoint(3, 3) << false;
    QTest::newRow("menu") << "menu" << QPoint(5, 5) << false;
    QTest::newRow("bottom bar corner (16, 806)") << "window" << QPoint(16, 806) << false;
    QTest::newRow("bottom bar corner (394, 880)") << "window" << QPoint(394, 880) << false;
    QTest::newRow("just above the bottom bar") << "window" << QPoint(200, 805) << true;
    QTest::newRow("just right of the bottom bar") << "window" << QPoint(395, 850) << true;
    QTest::newRow("plain page") << "window" << QPoint(200, 100) << true;
    QTest::newRow("label") << "label" << QPoint(5, 5) << true;
}

void TestMainWindow::dragging()
{
    QFETCH(QString, target);
    QFETCH(QPoint, pressAt);
    QFETCH(bool, moves);
    window = std::make_unique<MainWindow>();
    // A known start, so the expected position is the start plus the drag.
    window->move(100, 100);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Test widgets are added to the current page, which owns them.
    auto *page = window->findChild<QStackedWidget *>("stackedWidget")->currentWidget();
    QWidget *pressed = window.get();
    // The menu has the window as parent but is owned here, so it is deleted at the end of the
    // test.
    std::unique_ptr<QMenu> menu;
    if (target == "button") {
        pressed = new QPushButton("b", page);
    } else if (target == "lineEdit") {
        pressed = new QLineEdit(page);
    } else if (target == "list") {
        // For the list, the press goes to its viewport, the widget that receives its mouse events.
        pressed = (new QListView(page))->viewport();
    } else if (target == "scrollBar") {
        pressed = new QScrollBar(page);
    } else if (target == "label") {
        pressed = new QLabel("label", page);
    } else if (target == "menu") {
        menu = std::make_unique<QMenu>(window.get());
        menu->addAction("entry");
        pressed = menu.get();
    }
    pressed->show();
    const QPoint start = window->pos();
    const QPoint global = pressed->mapToGlobal(pressAt);
    // Events are sent straight to the pressed widget rather than through the platform.
    QMouseEvent press(QEvent::MouseButtonPress, pressAt, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(pressed, &press);
    // A move 30 right and 40 down with the button held; when dragging applies, the window moves by
    // the same amount.
    QMouseEvent drag(QEvent::MouseMove, pressAt + QPoint(30, 40), global + QPoint(30, 40),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pressed, &drag);
    QMouseEvent release(QEvent::MouseButtonRelease, pressAt + QPoint(30, 40),
                        global + QPoint(30, 40), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pressed, &release);
    // From a start of (100, 100), a dragging window ends at (130, 140); otherwise it stays put.
    QCOMPARE(window->pos(), moves ? start + QPoint(30, 40) : start);

    // After the release, moving does nothing.
    QMouseEvent later(QEvent::MouseMove, pressAt, global + QPoint(90, 90), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    // This move still reports the left button held, so only the release can have ended the drag.
    QApplication::sendEvent(pressed, &later);
    QCOMPARE(window->pos(), moves ? start + QPoint(30, 40) : start);
}

void TestMainWindow::childWindowDragsTheMainWindowAlong()
{
    window = std::make_unique<MainWindow>();
    window->move(100, 100);
    window->show();
    // A frameless separate window owned by the main window, placed at the same position.
    auto *panel = new QWidget(window.get(), Qt::Window | Qt::FramelessWindowHint);
    panel->resize(411, 914);
    panel->move(100, 100);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    const QPoint global = panel->mapToGlobal(QPoint(200, 300));
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(200, 300), global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &press);
    QMouseEvent drag(QEvent::MouseMove, QPoint(180, 350), global + QPoint(-20, 50), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &drag);
    // Panel and window both move by the drag: (100, 100) plus (-20, 50) gives (80, 150).
    QCOMPARE(panel->pos(), QPoint(80, 150));
    QCOMPARE(window->pos(), QPoint(80, 150));
}

// QTEST_MAIN builds the application and runs every slot; the moc include adds meta-object code for
// NotificationDaemon and the test class.
QTEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
