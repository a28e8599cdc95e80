/*
 * Checks NetworkManager against a ScriptedHttpServer that answers with scripted replies and
 * records every request it receives. Each test starts by pointing the account and VPN API URLs at
 * that server through environment variables and building a fresh LanguageManager and
 * NetworkManager; cleanup destroys all three. The tests cover exact request bodies and headers,
 * when a bearer token is attached, error signals and their translated messages, refusals to use
 * plain HTTP towards remote hosts, retries, deadlines, size limits and what reaches the log. Most
 * tests call a request method, wait on a QSignalSpy or on the server's request count, and then
 * compare the signal arguments.
 */
#include "ScriptedHttpServer.h"
#include "app/Startup.h"
#include "i18n/LanguageManager.h"
#include "network/NetworkManager.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Fixed brand id placed in login requests; the expected login body in requestBodies_data repeats
// it character for character.
const QByteArray brandId = "5c1f3e2a-8b4d-4f6a-9e7c-2d0b1a3f4e5d";
// Both messages are compared for exact equality with replyErrorOccurred's text, so any change in
// wording must be made here as well.
const QString unavailable = QStringLiteral("Service unavailable. Try again later.");
const QString cannotConnect = QStringLiteral("Cannot connect to service. Please try again later.");

// Builds a memberLogin reply by plain concatenation, with no escaping. Rows can therefore pass
// JSON escape sequences: "tok\\r\\nX-Injected: yes" puts a literal backslash-r backslash-n into
// the JSON, which the parser decodes into a real CR LF inside the token.
QByteArray loginReply(const QByteArray &token, const QByteArray &status)
{
    return R"({"data":{"memberLogin":{"token":")" + token +
           R"(","member":{"id":"1","email":"m@example.com","name":"M","status":")" + status +
           R"("},"expiresIn":3600}}})";
}

// Indexes the request methods for data-driven rows. Rows store it as an int column and cast it
// back, because QTest columns need a registered metatype and this enum has none.
enum Operation {
    BrandLookup,
    Login,
    Subscription,
    Favorites,
    UpdateFavorites,
    UpdateFavoritesEmpty,
    BandwidthStatus,
    UpdateBandwidth,
    Servers,
    Connect,
    Disconnect,
};

} // namespace

// Qt Test driver. The private slots run in declaration order, each one wrapped by init() and
// cleanup(); a slot with a _data companion runs once per row.
class TestNetworkManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestBodies_data();
    void requestBodies();
    void authorizationOnlyAfterLogin();
    void loginBodyParsesAsGraphQlWithTheExactPassword();
    void failures_data();
    void failures();
    void inactiveLoginStoresTokenThenReportsSubscription();
    void credentialsOnlyWhereSafe_data();
    void credentialsOnlyWhereSafe();
    void plainHttpElsewhereGetsNoRequest_data();
    void plainHttpElsewhereGetsNoRequest();
    void loginWithoutStatusHasNoStrayFullStop();
    void plainHttpVpnApiElsewhereGivesNothing_data();
    void plainHttpVpnApiElsewhereGivesNothing();
    void plainHttpVpnApiElsewhereServesOnlyWithTheOverride();
    void eachExpiryOnConnectIsRenewedOnce();
    void repliesAfterForgettingTheSessionAreDropped();
    void insecureHttpIsNotedOncePerRun();
    void drippingReplyEndsAtTheDeadline();
    void oversizedListIsCutShort();
    void errorsLeaveThePreviousTokenInPlace_data();
    void errorsLeaveThePreviousTokenInPlace();
    void brandLookupRetriesThreeTimes();
    void brandLookupRecoversAfterTwoFailures();
    void favoritesParsing_data();
    void favoritesParsing();
    void favoritesUpdateFailuresOnlyLog_data();
    void favoritesUpdateFailuresOnlyLog();
    void connectOutcomes_data();
    void connectOutcomes();
    void serverList();
    void bandwidthRepliesRaiseNothing();
    void twoRequestsInFlightBothHandled();
    void replyThatNeverComesTimesOut();
    void configDownload();
    void noSecretInAnyLogLine();

private:
    void invoke(Operation operation);
    void logIn(const QByteArray &token = "tok-123");

    // Owned by the fixture and rebuilt for every test, so no scripts, recorded requests or token
    // carry over from one test to the next.
    std::unique_ptr<ScriptedHttpServer> server;
    std::unique_ptr<LanguageManager> languages;
    std::unique_ptr<NetworkManager> network;
};

void TestNetworkManager::initTestCase()
{
    initResourceTree();
    // Registration lets QSignalSpy store the ReplyError::Type argument of replyErrorOccurred so
    // that tests can read it back with value<ReplyError::Type>().
    qRegisterMetaType<ReplyError::Type>("ReplyError::Type");
}

void TestNetworkManager::init()
{
    server = std::make_unique<ScriptedHttpServer>();
    // Both URLs are set before the NetworkManager below is built. Tests that need another URL
    // change the variable and then construct their own NetworkManager.
    qputenv("CORVANE_ACCOUNT_API_URL", server->url("/graphql").toUtf8());
    qputenv("CORVANE_VPN_API_URL", server->url().toUtf8());
    languages = std::make_unique<LanguageManager>();
    network = std::make_unique<NetworkManager>();
    // The manager is given a raw pointer to languages, which is why cleanup() destroys network
    // before languages.
    network->setLanguageManager(languages.get());
    // Retry interval in milliseconds. A short value keeps the brand-lookup retry tests fast;
    // brandLookupRetriesThreeTimes checks that the default is 2000.
    network->setBrandLookupRetryInterval(60);
}

void TestNetworkManager::cleanup()
{
    // Destroys in reverse order of creation: the manager first, while the LanguageManager it
    // points to and the server its requests target are still alive.
    network.reset();
    languages.reset();
    server.reset();
}

// Runs one request per Operation with fixed arguments. requestBodies_data's expected bodies and
// failures_data's rows depend on these exact arguments, for example the ids 5 and 17 and the usage
// 4096.
void TestNetworkManager::invoke(Operation operation)
{
    switch (operation) {
    case BrandLookup:
        network->requestBrandId("corvane.example");
        break;
    case Login:
        network->requestLoginData("m@example.com", "pw", brandId);
        break;
    case Subscription:
        network->requestSubscriptionStatus();
        break;
    case Favorites:
        network->requestFavoriteServersData();
        break;
    case UpdateFavorites:
        network->requestUpdateServersFavoriteStates({5, 17});
        break;
    case UpdateFavoritesEmpty:
        network->requestUpdateServersFavoriteStates({});
        break;
    case BandwidthStatus:
        network->requestBandwidthStatus();
        break;
    case UpdateBandwidth:
        network->requestUpdateBandwidthUsage(4096);
        break;
    case Servers:
        network->requestAllServersData();
        break;
    case Connect:
        network->requestVpnConnect("198.51.100.7");
        break;
    case Disconnect:
        network->requestVpnDisconnect();
        break;
    }
}

// Logs in with a scripted "active" reply and waits for subscriptionIsActive. It then clears the
// server, so the caller starts with an empty request list and no scripts, while the manager keeps
// the token.
void TestNetworkManager::logIn(const QByteArray &token)
{
    server->script("POST", "/graphql", 200, loginReply(token, "active"));
    QSignalSpy active(network.get(), &NetworkManager::subscriptionIsActive);
    network->requestLoginData("m@example.com", "pw", brandId);
    QVERIFY(active.wait(5000));
    // Without this clear, the login request and its script would show up in the caller's request
    // counts and in its replies.
    server->clear();
}

// Each row holds the exact bytes expected on the wire, including the trailing newline after the
// subscription, connect and disconnect bodies. No row logs in first, so user_id is empty in the
// connect and disconnect bodies.
void TestNetworkManager::requestBodies_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("brand lookup")
        << int(BrandLookup) << "POST"
        << "/graphql"
        << QByteArray(R"({"query": "{ brandByDomain(domain: \"corvane.example\") { id name } }"})");
    QTest::newRow("login")
        << int(Login) << "POST"
        << "/graphql"
        << QByteArray(
               R"({"query": "mutation { memberLogin(email: \"m@example.com\", password: \"pw\", brand_id: \"5c1f3e2a-8b4d-4f6a-9e7c-2d0b1a3f4e5d\") { token member { id email name status } expiresIn } }"})");
    QTest::newRow("subscription")
        << int(Subscription) << "POST"
        << "/graphql"
        << QByteArray(
               R"({"query": "query SubscriptionStatus{member{info{email subscription{planName isActive offers{id}}}}}"})"
               "\n");
    QTest::newRow("favourites")
        << int(Favorites) << "POST"
        << "/graphql"
        << QByteArray(
               R"({ "query": "query { member { info { id name vpn { favoriteServers } } } }" })");
    QTest::newRow("favourites update")
        << int(UpdateFavorites) << "POST"
        << "/graphql"
        << QByteArray(
               R"({"query": "mutation UpdateFavoriteServers($favoriteServers: [String!] = [\"5\",\"17\"]){member{updateFavoriteServers(favoriteServers: $favoriteServers){responseResult{succeeded errorCode slug message}}}}"})");
    QTest::newRow("favourites update, empty")
        << int(UpdateFavoritesEmpty) << "POST"
        << "/graphql"
        << QByteArray(
               R"({"query": "mutation UpdateFavoriteServers($favoriteServers: [String!] = []){member{updateFavoriteServers(favoriteServers: $favoriteServers){responseResult{succeeded errorCode slug message}}}}"})");
    QTest::newRow("bandwidth status")
        << int(BandwidthStatus) << "POST"
        << "/graphql"
        << QByteArray(
               R"({"query": "query BandwidthStatus{member{info{email vpn{bandwidthLimit bandwidthUsed}}}}"})");
    QTest::newRow("bandwidth update")
        << int(UpdateBandwidth) << "POST"
        << "/graphql"
        << QByteArray(
               R"({"query": "mutation UpdateBandwidthUsage($bandwidthUsed: Int! = 4096){member{updateBandwidthUsage(bandwidthUsed: $bandwidthUsed){responseResult{succeeded errorCode slug message}}}}"})");
    // The server list is a GET with no body, which is why requestBodies expects no content-type
    // for it.
    QTest::newRow("server list") << int(Servers) << "GET"
                                 << "/api/client/servers" << QByteArray();
    QTest::newRow("connect before login")
        << int(Connect) << "POST"
        << "/api/client/connect"
        << QByteArray("{\n    \"server_ip\": \"198.51.100.7\",\n    \"user_id\": \"\"\n}\n");
    QTest::newRow("disconnect before login")
        << int(Disconnect) << "POST"
        << "/api/client/disconnect" << QByteArray("{\n    \"user_id\": \"\"\n}\n");
}

void TestNetworkManager::requestBodies()
{
    QFETCH(int, operation);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    invoke(Operation(operation));
    // Waits until exactly one request has arrived; QTRY keeps the event loop running so the
    // manager's asynchronous send can complete.
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1, 5000);
    const ScriptedHttpServer::Request request = server->requests().first();
    QCOMPARE(request.method, method);
    QCOMPARE(request.path, path);
    QCOMPARE(request.body, body);
    // POST requests must declare JSON and GET requests must send no content-type header at all.
    QCOMPARE(request.headers.value("content-type"),
             method == "POST" ? QStringLiteral("application/json") : QString());
    // No row has logged in, so no request may carry a token.
    QVERIFY(!request.headers.contains("authorization"));
}

// First shows that a subscription request sent before login has no authorization header. It then
// logs in and sends seven requests: a second login plus the six operations in the loop.
void TestNetworkManager::authorizationOnlyAfterLogin()
{
    network->requestSubscriptionStatus();
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1, 5000);
    QVERIFY(!server->requests().first().headers.contains("authorization"));
    server->clear();

    logIn("tok-123");
    // This second login has no scripted reply, since logIn cleared the scripts. Only the header on
    // its outgoing request is checked.
    network->requestLoginData("m@example.com", "pw", brandId);
    for (const Operation operation :
         {Subscription, Favorites, UpdateFavorites, Servers, Connect, Disconnect})
        invoke(operation);
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 7, 5000);

    QMap<QString, int> bearerCount;
    for (const auto &request : server->requests()) {
        // Only login bodies contain "memberLogin"; no brand lookup is made in this test.
        const bool isLoginOrBrand = request.body.contains("memberLogin");
        const bool isServerList = request.path == "/api/client/servers";
        const QString header = request.headers.value("authorization");
        if (isLoginOrBrand || isServerList)
            QVERIFY2(header.isEmpty(), qPrintable(request.path));
        else
            QCOMPARE(header, QStringLiteral("Bearer tok-123"));
        ++bearerCount[header];
    }
    // Five requests carry the token: Subscription, Favorites, UpdateFavorites, Connect and
    // Disconnect. The login and the server list must go without it.
    QCOMPARE(bearerCount.value("Bearer tok-123"), 5);
}

// Sends an email with percent signs and a non-ASCII letter, and a password with a quote, a
// backslash, a tab and a newline. The query is then parsed by the graphql package under Node, to
// prove the escaping gives back the exact strings.
void TestNetworkManager::loginBodyParsesAsGraphQlWithTheExactPassword()
{
    const QString email = QStringLiteral("odd%2user%3@exämple.com");
    const QString password = QStringLiteral("Tricky \"quote\" \\ tab\tnew\nline");
    network->requestLoginData(email, password, brandId);
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1, 5000);

    QJsonParseError error;
    const QJsonDocument body = QJsonDocument::fromJson(server->requests().first().body, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);

    // The reference GraphQL parser reads the document back.
    QProcess node;
    // The Node script loads the graphql package with require, so it runs from the demo service
    // directory where that package is expected to be installed.
    node.setWorkingDirectory(QStringLiteral(CORVANE_DEMO_SERVICE_DIR));
    // The script parses the query read from stdin, takes the first selection of the first
    // definition (memberLogin) and prints its arguments as a JSON object of name to string value.
    node.start("node", {"-e", R"(
        const { parse } = require('graphql');
        let source = '';
        process.stdin.on('data', (d) => (source += d));
        process.stdin.on('end', () => {
          const field = parse(source).definitions[0].selectionSet.selections[0];
          const args = Object.fromEntries(field.arguments.map((a) => [a.name.value, a.value.value]));
          process.stdout.write(JSON.stringify(args));
        });)"});
    QVERIFY(node.waitForStarted());
    // Only the "query" string inside the JSON body is piped to Node. The request body has to be
    // valid JSON first, which the check just above ensures.
    node.write(body.object().value("query").toString().toUtf8());
    node.closeWriteChannel();
    QVERIFY(node.waitForFinished(10000));
    QCOMPARE(node.exitCode(), 0);
    const QJsonObject arguments = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    QCOMPARE(arguments.value("password").toString(), password);
    QCOMPARE(arguments.value("email").toString(), email);
    QCOMPARE(arguments.value("brand_id").toString(), QString::fromLatin1(brandId));
}

// Each row gives one scripted reply, the error type and member message expected on
// replyErrorOccurred, and the debug line expected in the log; an empty logLine means no line is
// expected.
void TestNetworkManager::failures_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("errorType");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logLine");

    const QByteArray jwtExpired = R"({"error":"jwt expired"})";
    const QString inactive = QStringLiteral("Your subscription is inactive.");
    const QString invalid = QStringLiteral("Your email / password is incorrect.");

    QTest::newRow("brand not found")
        << int(BrandLookup) << 200 << QByteArray(R"({"data":{"brandByDomain":null}})")
        << int(ReplyError::Login) << cannotConnect << "Brand not found for domain.";
    // The message expected for a 503 login is "503. " followed by the text, while other operations
    // expect a status and a single space. Rows are compared exactly, so each format is fixed by
    // the tests.
    QTest::newRow("login network error") << int(Login) << 503 << QByteArray("{}")
                                         << int(ReplyError::Login) << "503. " + unavailable << "";
    QTest::newRow("login not JSON")
        << int(Login) << 200 << QByteArray("<html>") << int(ReplyError::Login) << unavailable
        << "Login reply is empty.";
    QTest::newRow("login errors") << int(Login) << 200
                                  << QByteArray(R"({"errors":[{"message":"bad"}]})")
                                  << int(ReplyError::Login) << invalid << invalid;
    QTest::newRow("login empty token") << int(Login) << 200 << loginReply("", "active")
                                       << int(ReplyError::Login) << invalid << invalid;
    // The token decodes to text containing CR LF, which must be rejected as unusable rather than
    // sent on as a header value.
    QTest::newRow("login token carrying a header")
        << int(Login) << 200 << loginReply("tok\\r\\nX-Injected: yes", "active")
        << int(ReplyError::Login) << unavailable << "Login reply carries an unusable token.";
    QTest::newRow("login token with a blank")
        << int(Login) << 200 << loginReply("tok en", "active") << int(ReplyError::Login)
        << unavailable << "Login reply carries an unusable token.";
    QTest::newRow("subscription network error")
        << int(Subscription) << 500 << QByteArray() << int(ReplyError::Login)
        << "500 " + unavailable << "Cannot receive subscription status.";
    QTest::newRow("subscription not JSON")
        << int(Subscription) << 200 << QByteArray("[1]") << int(ReplyError::Login) << unavailable
        << "Subscription status reply is empty.";
    QTest::newRow("subscription jwt expired")
        << int(Subscription) << 200 << jwtExpired << int(ReplyError::Login) << unavailable
        << "Jwt expired.";
    QTest::newRow("subscription inactive")
        << int(Subscription) << 200
        << QByteArray(R"({"data":{"member":{"info":{"subscription":{"isActive":false}}}}})")
        << int(ReplyError::Subscription) << inactive << inactive;
    // A string "true" counts as inactive: only a JSON boolean true is expected to be taken as an
    // active subscription.
    QTest::newRow("subscription isActive not a boolean")
        << int(Subscription) << 200
        << QByteArray(R"({"data":{"member":{"info":{"subscription":{"isActive":"true"}}}}})")
        << int(ReplyError::Subscription) << inactive << inactive;
    QTest::newRow("favourites network error")
        << int(Favorites) << 502 << QByteArray() << int(ReplyError::Service) << "502 " + unavailable
        << "Cannot receive favorite servers ids.";
    QTest::newRow("favourites not JSON")
        << int(Favorites) << 200 << QByteArray("") << int(ReplyError::Service) << unavailable
        << "Favorite servers reply is empty.";
    QTest::newRow("favourites jwt expired")
        << int(Favorites) << 200 << jwtExpired << int(ReplyError::Service) << unavailable
        << "Jwt expired.";
    QTest::newRow("favourites update jwt expired")
        << int(UpdateFavorites) << 200 << jwtExpired << int(ReplyError::Service) << unavailable
        << "Jwt expired.";
    // The server list is a REST GET, so a status of 500 fails even though the body "[]" is a valid
    // empty list.
    QTest::newRow("server list network error")
        << int(Servers) << 500 << QByteArray("[]") << int(ReplyError::Service)
        << "500 " + unavailable << "Cannot receive all servers data.";
    QTest::newRow("server list is an object")
        << int(Servers) << 200 << QByteArray(R"({"error":"x"})") << int(ReplyError::Service)
        << unavailable << "All servers reply is empty.";
}

void TestNetworkManager::failures()
{
    QFETCH(int, operation);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, errorType);
    QFETCH(QString, message);
    QFETCH(QString, logLine);

    // The server list is the only operation in this table that uses the REST path and GET; all the
    // others go to /graphql by POST.
    const QString path = operation == Servers ? "/api/client/servers" : "/graphql";
    server->script(operation == Servers ? "GET" : "POST", path, status, body);
    if (!logLine.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(logLine));
    QSignalSpy errors(network.get(), &NetworkManager::replyErrorOccurred);
    invoke(Operation(operation));
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(0).value<ReplyError::Type>(), ReplyError::Type(errorType));
    QCOMPARE(errors.first().at(1).toString(), message);
    // The second count check after a 50 ms wait catches a failure reported twice, for example once
    // for the status and once for the body.
    QTest::qWait(50);
    QCOMPARE(errors.count(), 1);
}

// A login whose member status is "inactive" must emit loginSuccessed and then the subscription
// error, in that order. The token must still be stored, which the later subscription request
// proves by carrying it.
void TestNetworkManager::inactiveLoginStoresTokenThenReportsSubscription()
{
    server->script("POST", "/graphql", 200, loginReply("tok-inactive", "inactive"));
    QSignalSpy order(network.get(), &NetworkManager::loginSuccessed);
    QVector<QString> events;
    connect(network.get(), &NetworkManager::loginSuccessed, this, [&] { events << "login"; });
    connect(network.get(), &NetworkManager::subscriptionIsActive, this,
            [&] { events << "active"; });
    connect(network.get(), &NetworkManager::replyErrorOccurred, this,
            [&](ReplyError::Type type, const QString &message) {
                events << QStringLiteral("error %1 %2").arg(type).arg(message);
            });
    network->requestLoginData("m@example.com", "pw", brandId);
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 5000);
    QCOMPARE(events, QVector<QString>({"login", "error 1 Your subscription is inactive."}));

    server->clear();
    network->requestSubscriptionStatus();
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1, 5000);
    QCOMPARE(server->requests().first().headers.value("authorization"),
             QStringLiteral("Bearer tok-inactive"));
}

// Rows cover https, loopback addresses including other addresses in 127/8 and ::1, localhost, and
// plain HTTP to other hosts by IP and by name. The last row turns the same refused host into an
// allowed one through the override variable.
void TestNetworkManager::credentialsOnlyWhereSafe_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("override");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://api.example/graphql" << false << true;
    QTest::newRow("loopback") << "http://127.0.0.1:8000/graphql" << false << true;
    QTest::newRow("loopback range") << "http://127.3.4.5:8000/graphql" << false << true;
    QTest::newRow("IPv6 loopback") << "http://[::1]:8000/graphql" << false << true;
    QTest::newRow("localhost") << "http://localhost:8000/graphql" << false << true;
    QTest::newRow("plain http elsewhere") << "http://192.0.2.1:8000/graphql" << false << false;
    QTest::newRow("plain http by name") << "http://api.example/graphql" << false << false;
    QTest::newRow("overridden") << "http://192.0.2.1:8000/graphql" << true << true;
}

void TestNetworkManager::credentialsOnlyWhereSafe()
{
    QFETCH(QString, url);
    QFETCH(bool, override);
    if (override)
        qputenv("CORVANE_ALLOW_INSECURE_HTTP", "1");
    // mayCarryCredentials is static, so no manager is built here. The variable is unset straight
    // after the call so that later rows do not inherit the override.
    const bool allowed = NetworkManager::mayCarryCredentials(QUrl(url));
    qunsetenv("CORVANE_ALLOW_INSECURE_HTTP");
    // QTEST compares the local value with the "allowed" column of the current row.
    QTEST(allowed, "allowed");
}

void TestNetworkManager::plainHttpElsewhereGetsNoRequest_data()
{
    QTest::addColumn<Translation::Language>("language");
    QTest::addColumn<QString>("message");
    QTest::newRow("English") << Translation::English
                             << "Password not sent: vpn.invalid uses plain HTTP, not https.";
    QTest::newRow("French")
        << Translation::French
        << "Mot de passe non envoyé : vpn.invalid est en HTTP simple, pas en https.";
    QTest::newRow("Spanish") << Translation::Spanish
                             << "Contraseña no enviada: vpn.invalid usa HTTP simple, no https.";
}

// A name under .invalid never resolves: were the refusal missing, nothing could answer anyway,
// but the refusal must come before any lookup, with its log line, and the member is told why.
void TestNetworkManager::plainHttpElsewhereGetsNoRequest()
{
    QFETCH(Translation::Language, language);
    QFETCH(QString, message);
    // Emitting languageChanged directly switches the LanguageManager, so the refusal message is
    // checked in each language.
    languages->languageChanged(language);
    qputenv("CORVANE_ACCOUNT_API_URL", "http://vpn.invalid:8000/graphql");
    // A separate manager built after the URL change, so that it uses the .invalid account URL
    // rather than the fixture's.
    NetworkManager insecure;
    insecure.setLanguageManager(languages.get());
    QSignalSpy errors(&insecure, &NetworkManager::replyErrorOccurred);
    // The warning must appear, and an ignored message that is never logged fails the test.
    QTest::ignoreMessage(QtWarningMsg,
                         "Refusing to send credentials over plain HTTP to vpn.invalid");
    insecure.requestLoginData("m@example.com", "pw", "brand");
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.first().at(0).value<ReplyError::Type>(), ReplyError::Login);
    QCOMPARE(errors.first().at(1).toString(), message);
}

void TestNetworkManager::plainHttpVpnApiElsewhereGivesNothing_data()
{
    QTest::addColumn<Translation::Language>("language");
    QTest::addColumn<QString>("message");
    QTest::newRow("English") << Translation::English
                             << "Nothing taken from 127.0.0.2: it uses plain HTTP, not https.";
    QTest::newRow("French")
        << Translation::French
        << "Rien n'est pris de 127.0.0.2 : il est en HTTP simple, pas en https.";
    QTest::newRow("Spanish") << Translation::Spanish
                             << "No se toma nada de 127.0.0.2: usa HTTP simple, no https.";
}

// Anyone on the path to a VPN API on plain http could write the server list or the
// configuration (its peer, its key) the tunnel is built from: nothing is asked of it, the
// member is told why, and neither the token nor the member's address leaves the machine.
void TestNetworkManager::plainHttpVpnApiElsewhereGivesNothing()
{
    QFETCH(Translation::Language, language);
    QFETCH(QString, message);
    languages->languageChanged(language);
    // A second scripted server on 127.0.0.2. setHostsTakenAsRemote makes the manager treat that
    // loopback address as remote, so the plain-HTTP rule applies to it.
    ScriptedHttpServer elsewhere(QStringLiteral("127.0.0.2"));
    NetworkManager::setHostsTakenAsRemote({QStringLiteral("127.0.0.2")});
    qputenv("CORVANE_VPN_API_URL", elsewhere.url().toUtf8());
    NetworkManager client;
    client.setLanguageManager(languages.get());
    // Login goes to the fixture's server, whose account URL is still local, so the token is
    // obtained normally; only the VPN API is the refused one.
    server->script("POST", "/graphql", 200, loginReply("tok", "active"));
    QSignalSpy signedIn(&client, &NetworkManager::loginSuccessed);
    client.requestLoginData("m@example.com", "pw", brandId);
    QVERIFY(signedIn.wait(5000));

    QSignalSpy errors(&client, &NetworkManager::replyErrorOccurred);
    QSignalSpy servers(&client, &NetworkManager::allServersDataReceived);
    client.requestAllServersData();
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.first().at(1).toString(), message);
    QSignalSpy failed(&client, &NetworkManager::vpnConfigFailed);
    QSignalSpy configured(&client, &NetworkManager::vpnConfigReceived);
    // Connect and disconnect must also finish without reaching the server: connect ends with
    // vpnConfigFailed and disconnect still emits vpnDisconnectFinished.
    client.requestVpnConnect("10.0.0.1");
    QVERIFY(failed.wait(5000));
    QSignalSpy noticed(&client, &NetworkManager::vpnDisconnectFinished);
    client.requestVpnDisconnect();
    QVERIFY(noticed.wait(5000));
    NetworkManager::setHostsTakenAsRemote({});
    QCOMPARE(servers.count(), 0);
    QCOMPARE(configured.count(), 0);
    QVERIFY(elsewhere.requests().isEmpty());
}

// The override is the one way around it, and the log says so once.
void TestNetworkManager::plainHttpVpnApiElsewhereServesOnlyWithTheOverride()
{
    ScriptedHttpServer elsewhere(QStringLiteral("127.0.0.2"));
    NetworkManager::setHostsTakenAsRemote({QStringLiteral("127.0.0.2")});
    qputenv("CORVANE_VPN_API_URL", elsewhere.url().toUtf8());
    // With the override set, the same remote plain-HTTP VPN API is used, and the debug line saying
    // so is required.
    qputenv("CORVANE_ALLOW_INSECURE_HTTP", "1");
    NetworkManager client;
    elsewhere.script("GET", "/api/client/servers", 200,
                     R"([{"id":1,"name":"Oslo","country":"Norway","country_code":"NO",)"
                     R"("server_ip":"127.0.1.1"}])");
    QSignalSpy servers(&client, &NetworkManager::allServersDataReceived);
    QTest::ignoreMessage(QtDebugMsg, "Credentials and the tunnel's data go over plain HTTP to "
                                     "127.0.0.2 as CORVANE_ALLOW_INSECURE_HTTP allows");
    client.requestAllServersData();
    const bool served = servers.wait(5000);
    // The environment and the remote-host list are restored before QVERIFY, which would return
    // early on failure and leave them set.
    qunsetenv("CORVANE_ALLOW_INSECURE_HTTP");
    NetworkManager::setHostsTakenAsRemote({});
    QVERIFY(served);
    QCOMPARE(elsewhere.requestsTo("/api/client/servers").size(), 1);
}

// A renewal that did not cure the refusal ends that connect; the next expiry is renewed again.
void TestNetworkManager::eachExpiryOnConnectIsRenewedOnce()
{
    // Every connect gets a 401 with "jwt expired". Each renewal logs in again, and the manager
    // retries the connect once. That retry also fails, so the attempt ends with vpnConfigFailed.
    server->script("POST", "/api/client/connect", 401, R"({"error":"jwt expired"})");
    QSignalSpy renewals(network.get(), &NetworkManager::sessionRenewalNeeded);
    QSignalSpy failed(network.get(), &NetworkManager::vpnConfigFailed);
    server->script("POST", "/graphql", 200, loginReply("tok", "active"));
    connect(network.get(), &NetworkManager::sessionRenewalNeeded, this,
            [this] { network->requestLoginData("m@example.com", "pw", brandId); });
    for (int attempt = 1; attempt <= 2; ++attempt) {
        network->requestVpnConnect("10.0.0.1");
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), attempt, 5000);
        QCOMPARE(renewals.count(), attempt);
    }
    // Two attempts, each with the first connect and one retry after renewal, give 2 × 2 = 4
    // connect requests. A third would mean a renewal loop.
    QCOMPARE(server->requestsTo("/api/client/connect").size(), 4);
}

// After log-out a late reply neither signs the last member in again nor sends their connect.
void TestNetworkManager::repliesAfterForgettingTheSessionAreDropped()
{
    // The connect's 401 triggers sessionRenewalNeeded. The handler's login reply is held back by
    // 300 ms, giving time to call forgetSession while it is in flight.
    server->script("POST", "/api/client/connect", 401, R"({"error":"jwt expired"})");
    ScriptedHttpServer::Reply lateLogin;
    lateLogin.body = loginReply("tok-late", "active");
    lateLogin.delayMs = 300;
    server->script("POST", "/graphql", lateLogin);
    QSignalSpy signedIn(network.get(), &NetworkManager::loginSuccessed);
    QSignalSpy errors(network.get(), &NetworkManager::replyErrorOccurred);
    connect(network.get(), &NetworkManager::sessionRenewalNeeded, this,
            [this] { network->requestLoginData("m@example.com", "pw", brandId); });
    network->requestVpnConnect("10.0.0.1");
    // forgetSession is called only once the renewal login has reached the server, so the reply is
    // certainly still pending.
    QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/graphql").size(), 1, 5000);
    network->forgetSession();
    // 800 ms is well past the 300 ms delay, so the late reply has arrived and must have been
    // dropped.
    QTest::qWait(800);
    QCOMPARE(signedIn.count(), 0);
    QCOMPARE(errors.count(), 0);
    // A single connect means the refused connect was not retried with the late token.
    QCOMPARE(server->requestsTo("/api/client/connect").size(), 1);

    server->clear();
    network->requestSubscriptionStatus();
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1, 5000);
    // The next request carries no authorization header, so the late token was not stored either.
    QVERIFY(!server->requests().first().headers.contains("authorization"));
}

namespace {

// Collected by a free function because qInstallMessageHandler takes a plain function pointer,
// which cannot capture a local list.
QStringList capturedLines;

void captureLine(QtMsgType, const QMessageLogContext &, const QString &line)
{
    capturedLines << line;
}

} // namespace

// Three logins over overridden plain HTTP to a host treated as remote must log the insecure-HTTP
// note exactly once for the manager.
void TestNetworkManager::insecureHttpIsNotedOncePerRun()
{
    ScriptedHttpServer elsewhere(QStringLiteral("127.0.0.2"));
    NetworkManager::setHostsTakenAsRemote({QStringLiteral("127.0.0.2")});
    qputenv("CORVANE_ALLOW_INSECURE_HTTP", "1");
    qputenv("CORVANE_ACCOUNT_API_URL", elsewhere.url("/graphql").toUtf8());
    NetworkManager client;
    elsewhere.script("POST", "/graphql", 200, loginReply("tok", "active"));
    capturedLines.clear();
    // The previous handler is saved and restored after the logins, so that later tests'
    // ignoreMessage checks see the log again.
    const QtMessageHandler previous = qInstallMessageHandler(captureLine);
    QSignalSpy signedIn(&client, &NetworkManager::loginSuccessed);
    for (int login = 1; login <= 3; ++login) {
        client.requestLoginData("m@example.com", "pw", brandId);
        QTRY_COMPARE_WITH_TIMEOUT(signedIn.count(), login, 5000);
    }
    qInstallMessageHandler(previous);
    qunsetenv("CORVANE_ALLOW_INSECURE_HTTP");
    NetworkManager::setHostsTakenAsRemote({});
    // filter matches the substring, so one matching line out of everything logged during the three
    // logins is required.
    QCOMPARE(capturedLines.filter("go over plain HTTP to 127.0.0.2").size(), 1);
}

// A login that never gets an answer ends at the 300 ms request deadline with no HTTP status. The
// message must be exactly the unavailable text, not prefixed with ". " as when a status such as
// 503 is present.
void TestNetworkManager::loginWithoutStatusHasNoStrayFullStop()
{
    ScriptedHttpServer::Reply never;
    never.neverAnswer = true;
    server->script("POST", "/graphql", never);
    network->setRequestDeadline(300);
    QSignalSpy errors(network.get(), &NetworkManager::replyErrorOccurred);
    network->requestLoginData("m@example.com", "pw", "brand");
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.first().at(1).toString(), unavailable);
}

// One byte a second would renew an inactivity time-out for ever; the deadline ends it.
void TestNetworkManager::drippingReplyEndsAtTheDeadline()
{
    // A raw TCP server promises a 100000-byte body after the headers, sends "[" and then one space
    // every 100 ms. The transfer never completes but never stays idle either.
    QTcpServer dripping;
    QVERIFY(dripping.listen(QHostAddress::LocalHost));
    QTimer drip;
    QList<QTcpSocket *> clients;
    connect(&dripping, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *client = dripping.nextPendingConnection();
        client->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Content-Length: 100000\r\n\r\n[");
        clients << client;
    });
    connect(&drip, &QTimer::timeout, this, [&] {
        for (QTcpSocket *client : clients)
            client->write(" ");
    });
    drip.start(100);
    qputenv("CORVANE_VPN_API_URL",
            QStringLiteral("http://127.0.0.1:%1").arg(dripping.serverPort()).toUtf8());
    NetworkManager slow;
    slow.setLanguageManager(languages.get());
    slow.setRequestDeadline(800);
    QSignalSpy errors(&slow, &NetworkManager::replyErrorOccurred);
    QElapsedTimer clock;
    clock.start();
    QTest::ignoreMessage(QtDebugMsg, "Cannot receive all servers data.");
    slow.requestAllServersData();
    QVERIFY(errors.wait(5000));
    // The deadline is 800 ms. Finishing under 4000 ms shows the request was ended by the deadline
    // and not by a longer idle timeout kept alive by the dripping bytes.
    QVERIFY(clock.elapsed() < 4000);
    QCOMPARE(errors.first().at(1).toString(), unavailable);
}

// A valid list far larger than any real one is cut short, not parsed for minutes.
void TestNetworkManager::oversizedListIsCutShort()
{
    // Builds a valid JSON array of more than 50 MiB (52,428,800 bytes) by repeating one record.
    // The trailing comma is chopped before closing, so only the size can cause the failure.
    QByteArray list = "[";
    const QByteArray record =
        R"({"id":1,"name":"Oslo","country":"Norway","country_code":"NO","server_ip":"127.0.1.1"},)";
    while (list.size() < 50 * 1024 * 1024)
        list += record;
    list.chop(1);
    list += "]";
    server->script("GET", "/api/client/servers", 200, list);
    QSignalSpy errors(network.get(), &NetworkManager::replyErrorOccurred);
    QSignalSpy servers(network.get(), &NetworkManager::allServersDataReceived);
    QTest::ignoreMessage(QtDebugMsg, "Cannot receive all servers data.");
    network->requestAllServersData();
    // A longer wait than elsewhere leaves room for serving 50 MiB, which still has to end in an
    // error and no server list.
    QVERIFY(errors.wait(10000));
    QCOMPARE(errors.first().at(1).toString(), unavailable);
    QCOMPARE(servers.count(), 0);
}

void TestNetworkManager::errorsLeaveThePreviousTokenInPlace_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("errors") << QByteArray(R"({"errors":[{"message":"bad"}]})");
    // Each row is a re-login that must fail: GraphQL errors, a token decoding to CR LF, and a
    // token with a NUL character.
    QTest::newRow("token carrying a header") << loginReply("tok\\r\\nX-Injected: yes", "active");
    QTest::newRow("token with a control character") << loginReply("tok\\u0000x", "active");
}

void TestNetworkManager::errorsLeaveThePreviousTokenInPlace()
{
    QFETCH(QByteArray, reply);
    // Logs in first so that a token already exists before the failing login.
    logIn("first-token");
    server->script("POST", "/graphql", 200, reply);
    QSignalSpy errors(network.get(), &NetworkManager::replyErrorOccurred);
    network->requestLoginData("m@example.com", "wrong", brandId);
    QVERIFY(errors.wait(5000));
    server->clear();
    network->requestFavoriteServersData();
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1, 5000);
    // The favorites request made after the failed login still uses the first token, and no
    // injected header slipped through.
    QCOMPARE(server->requests().first().headers.value("authorization"),
             QStringLiteral("Bearer first-token"));
    QVERIFY(!server->requests().first().headers.contains("x-injected"));
}

void TestNetworkManager::brandLookupRetriesThreeTimes()
{
    // A temporary manager shows that the default interval is 2000 ms; the fixture's manager has 60
    // ms from init().
    QCOMPARE(NetworkManager(nullptr).brandLookupRetryInterval(), 2000);
    const int interval = network->brandLookupRetryInterval();
    server->script("POST", "/graphql", 500, "{}");
    QSignalSpy errors(network.get(), &NetworkManager::replyErrorOccurred);
    QSignalSpy received(network.get(), &NetworkManager::brandIdReceived);
    QVector<qint64> requestTimes;
    QElapsedTimer clock;
    clock.start();

    // Expects the three retry lines "Retrying brand lookup (1/3)..." to "(3/3)..." in the log
    // before the final failure.
    for (int attempt = 1; attempt <= 3; ++attempt)
        QTest::ignoreMessage(
            QtDebugMsg, qPrintable(QStringLiteral("Retrying brand lookup (%1/3)...").arg(attempt)));
    network->requestBrandId("corvane.example");
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(0).value<ReplyError::Type>(), ReplyError::Login);
    QCOMPARE(errors.first().at(1).toString(), cannotConnect);
    QCOMPARE(received.count(), 0);
    // One first try plus three retries gives four requests, all receiving the scripted 500.
    QCOMPARE(server->requests().size(), 4);
    // Three waits of the interval, each of which a coarse timer may end up to 5 % early.
    QVERIFY2(clock.elapsed() >= 3 * interval * 95 / 100,
             qPrintable(QString::number(clock.elapsed())));
    for (const auto &request : server->requests())
        QVERIFY(request.body.contains("corvane.example"));

    // The count starts again for the next lookup.
    errors.clear();
    server->clear();
    // A 200 reply that is not JSON also counts as a failed lookup and is retried the same way.
    server->script("POST", "/graphql", 200, "not json");
    network->requestBrandId("corvane.example");
    QVERIFY(errors.wait(5000));
    QCOMPARE(server->requests().size(), 4);
    // Waits three more intervals to show that no further attempt or error follows the final
    // failure.
    QTest::qWait(3 * interval);
    QCOMPARE(errors.count(), 1);
}

void TestNetworkManager::brandLookupRecoversAfterTwoFailures()
{
    // Replies are scripted in the order the three attempts are expected to receive them: a 503, a
    // GraphQL error, then the brand.
    server->script("POST", "/graphql", 503, "{}");
    server->script("POST", "/graphql", 200, R"({"errors":[{"message":"busy"}]})");
    server->script("POST", "/graphql", 200,
                   R"({"data":{"brandByDomain":{"id":"brand-7","name":"Corvane"}}})");
    QSignalSpy errors(network.get(), &NetworkManager::replyErrorOccurred);
    QSignalSpy received(network.get(), &NetworkManager::brandIdReceived);
    QTest::ignoreMessage(QtDebugMsg, "Cannot resolve brand ID. Network error: 503");
    QTest::ignoreMessage(QtDebugMsg, "Brand lookup returned errors.");
    QTest::ignoreMessage(QtDebugMsg, "Brand ID resolved: \"brand-7\"");
    network->requestBrandId("corvane.example");
    QVERIFY(received.wait(5000));
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("brand-7"));
    QCOMPARE(server->requests().size(), 3);

    // A success resets the count: a later failing lookup is tried four times again.
    server->clear();
    server->script("POST", "/graphql", 500, "{}");
    network->requestBrandId("corvane.example");
    QVERIFY(errors.wait(5000));
    // Four requests again show that the success reset the retry count; only one brandIdReceived
    // has been emitted in total.
    QCOMPARE(server->requests().size(), 4);
    QCOMPARE(received.count(), 1);
}

// Favorite ids must be JSON strings holding whole decimal numbers. Other strings and JSON numbers
// give 0, "-4" gives -4, and a null list gives no ids.
void TestNetworkManager::favoritesParsing_data()
{
    QTest::addColumn<QByteArray>("favorites");
    QTest::addColumn<QVector<int>>("ids");
    QTest::newRow("strings, one not a number")
        << QByteArray(R"(["3","x","12"])") << QVector<int>{3, 0, 12};
    QTest::newRow("numbers give 0") << QByteArray("[3,12]") << QVector<int>{0, 0};
    QTest::newRow("not whole decimal")
        << QByteArray(R"(["1.5","7a","0x10","-4"])") << QVector<int>{0, 0, 0, -4};
    QTest::newRow("empty list") << QByteArray("[]") << QVector<int>();
    QTest::newRow("missing member") << QByteArray("null") << QVector<int>();
}

void TestNetworkManager::favoritesParsing()
{
    QFETCH(QByteArray, favorites);
    QFETCH(QVector<int>, ids);
    // The row's fragment is placed as the value of favoriteServers, so "null" gives
    // {"favoriteServers":null}.
    server->script("POST", "/graphql", 200,
                   R"({"data":{"member":{"info":{"vpn":{"favoriteServers":)" + favorites + "}}}}}");
    QSignalSpy received(network.get(), &NetworkManager::favoriteServersIdsReceived);
    network->requestFavoriteServersData();
    QVERIFY(received.wait(5000));
    QCOMPARE(received.first().at(0).value<QVector<int>>(), ids);
}

void TestNetworkManager::favoritesUpdateFailuresOnlyLog_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("network error")
        << 500 << QByteArray() << "Network error 500. Cannot update favorite servers ids.";
    QTest::newRow("not JSON") << 200 << QByteArray("oops") << "Cannot update favorite servers ids.";
    QTest::newRow("refused by the API")
        << 200
        << QByteArray(
               R"({"data":{"member":{"updateFavoriteServers":{"responseResult":{"succeeded":false}}}}})")
        << "";
}

void TestNetworkManager::favoritesUpdateFailuresOnlyLog()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, logLine);
    server->script("POST", "/graphql", status, body);
    QStringList logged;
    // Static so that the capture-less lambda below, which converts to a QtMessageHandler function
    // pointer, can reach this test's local list.
    static QStringList *sink = nullptr;
    sink = &logged;
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { *sink << text; });
    QSignalSpy errors(network.get(), &NetworkManager::replyErrorOccurred);
    network->requestUpdateServersFavoriteStates({1});
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1, 5000);
    // The request has arrived but its reply may not be handled yet; 100 ms lets the manager
    // process it before the log and the signals are checked.
    QTest::qWait(100);
    qInstallMessageHandler(previous);
    QCOMPARE(errors.count(), 0);
    // Failures to update favorites must emit no replyErrorOccurred and log exactly the expected
    // line, or nothing at all when the API itself refuses.
    QCOMPARE(logged, logLine.isEmpty() ? QStringList() : QStringList{logLine});
}

void TestNetworkManager::connectOutcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("logLine");
    // Rows show that only a lowercase "success" with HTTP 200 counts. A missing config still
    // succeeds with empty data, and HTTP 500 fails whatever its body says.
    QTest::newRow("success")
        << 200 << QByteArray(R"({"status":"success","config":"[Interface]\nPrivateKey = k\n"})")
        << true << QByteArray("[Interface]\nPrivateKey = k\n") << "";
    QTest::newRow("success without config")
        << 200 << QByteArray(R"({"status":"success"})") << true << QByteArray() << "";
    QTest::newRow("Success with a capital S")
        << 200 << QByteArray(R"({"status":"Success","config":"x"})") << false << QByteArray()
        << "VPN connect API returned status: \"Success\"";
    QTest::newRow("error status") << 200 << QByteArray(R"({"status":"error"})") << false
                                  << QByteArray() << "VPN connect API returned status: \"error\"";
    QTest::newRow("HTTP 500 whatever the body")
        << 500 << QByteArray(R"({"status":"success","config":"x"})") << false << QByteArray()
        << "VPN connect API error: 500";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << QByteArray()
                              << "VPN connect reply is not valid JSON";
}

void TestNetworkManager::connectOutcomes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, succeeds);
    QFETCH(QByteArray, config);
    QFETCH(QString, logLine);
    server->script("POST", "/api/client/connect", status, body);
    if (!logLine.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(logLine));
    QSignalSpy received(network.get(), &NetworkManager::vpnConfigReceived);
    QSignalSpy failedSpy(network.get(), &NetworkManager::vpnConfigFailed);
    network->requestVpnConnect("198.51.100.7");
    // Waits for either outcome, then 50 ms more so that a second signal, for example both success
    // and failure, would be counted.
    QTRY_COMPARE_WITH_TIMEOUT(received.count() + failedSpy.count(), 1, 5000);
    QTest::qWait(50);
    QCOMPARE(received.count(), succeeds ? 1 : 0);
    QCOMPARE(failedSpy.count(), succeeds ? 0 : 1);
    if (succeeds) {
        const QByteArray delivered = received.first().at(0).toByteArray();
        QCOMPARE(delivered, config);
        // A null and an empty QByteArray are treated alike, so only emptiness has to match the
        // expected config.
        QCOMPARE(delivered.isNull() || delivered.isEmpty(), config.isEmpty());
    }
}

void TestNetworkManager::serverList()
{
    // Uses the raw-string delimiter "j" because the data contains ")" followed by a quote, which
    // would end a plain R"( literal. Only the Oslo record, the one with a hostname and without
    // "(TRIAL)" in its name, is expected in the result.
    server->script("GET", "/api/client/servers", 200,
                   R"j([{"id":1,"name":"Paris (TRIAL)"},{"id":2,"hostname":"h","name":"Oslo"}])j");
    // The second scripted reply is an empty list, which must yield an empty vector and not an
    // error.
    server->script("GET", "/api/client/servers", 200, "[]");
    QSignalSpy received(network.get(), &NetworkManager::allServersDataReceived);
    network->requestAllServersData();
    QVERIFY(received.wait(5000));
    auto servers = received.takeFirst().at(0).value<QVector<ServerData>>();
    QCOMPARE(servers.size(), 1);
    QCOMPARE(servers.first().name, QStringLiteral("Oslo"));

    network->requestAllServersData();
    QVERIFY(received.wait(5000));
    QVERIFY(received.takeFirst().at(0).value<QVector<ServerData>>().isEmpty());
}

// A bandwidth status reply and a "jwt expired" reply to the usage update must raise neither an
// error signal nor subscriptionIsActive.
void TestNetworkManager::bandwidthRepliesRaiseNothing()
{
    server->script("POST", "/graphql", 200,
                   R"({"data":{"member":{"info":{"vpn":{"bandwidthUsed":1}}}}})");
    server->script("POST", "/graphql", 200, R"({"error":"jwt expired"})");
    QSignalSpy errors(network.get(), &NetworkManager::replyErrorOccurred);
    QSignalSpy active(network.get(), &NetworkManager::subscriptionIsActive);
    network->requestBandwidthStatus();
    network->requestUpdateBandwidthUsage(7);
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 2, 5000);
    // The replies may arrive after the request count reaches two; 100 ms gives the manager time to
    // process them before the signal counts are checked.
    QTest::qWait(100);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(active.count(), 0);
}

void TestNetworkManager::twoRequestsInFlightBothHandled()
{
    // The first request gets a reply delayed by 300 ms, so the second one, answered at once,
    // completes first.
    ScriptedHttpServer::Reply slow;
    slow.body = R"([{"id":1,"name":"Slow"}])";
    slow.delayMs = 300;
    ScriptedHttpServer::Reply fast;
    fast.body = R"([{"id":2,"name":"Fast"}])";
    server->script("GET", "/api/client/servers", slow);
    server->script("GET", "/api/client/servers", fast);
    QSignalSpy received(network.get(), &NetworkManager::allServersDataReceived);
    network->requestAllServersData();
    network->requestAllServersData();
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 5000);
    // 350 ms lets the slow reply's 300 ms delay pass, proving no third signal follows.
    QTest::qWait(350);
    QCOMPARE(received.count(), 2);
    QStringList names;
    for (const auto &arguments : received)
        names << arguments.at(0).value<QVector<ServerData>>().first().name;
    // Sorted because the order the replies arrive in is not fixed; only that both are handled
    // matters.
    names.sort();
    QCOMPARE(names, QStringList({"Fast", "Slow"}));
}

void TestNetworkManager::replyThatNeverComesTimesOut()
{
    // A temporary manager shows that the default transfer timeout is 30000 ms. The fixture's
    // manager is cut to 300 ms so that unanswered requests end quickly.
    QCOMPARE(NetworkManager(nullptr).transferTimeout(), 30000);
    network->setTransferTimeout(300);
    ScriptedHttpServer::Reply never;
    never.neverAnswer = true;
    server->script("GET", "/api/client/servers", never);
    server->script("POST", "/api/client/connect", never);

    QSignalSpy errors(network.get(), &NetworkManager::replyErrorOccurred);
    QSignalSpy failedSpy(network.get(), &NetworkManager::vpnConfigFailed);
    QTest::ignoreMessage(QtDebugMsg, "Cannot receive all servers data.");
    // With no HTTP status the connect's log line ends right after "error: ", and this exact text
    // is expected.
    QTest::ignoreMessage(QtDebugMsg, "VPN connect API error: ");
    network->requestAllServersData();
    network->requestVpnConnect("198.51.100.7");
    QTRY_VERIFY_WITH_TIMEOUT(errors.count() == 1 && failedSpy.count() == 1, 5000);
    QCOMPARE(errors.first().at(0).value<ReplyError::Type>(), ReplyError::Service);
    // No status, so no leading blank.
    QCOMPARE(errors.first().at(1).toString(), unavailable);
}

void TestNetworkManager::configDownload()
{
    // The config download uses a full URL, not a path under the VPN API, so the scripted server's
    // own URL is passed.
    server->script("GET", "/files/de.ovpn", 200, "client\nremote de 1194\n");
    server->script("GET", "/files/missing.ovpn", 404, "not here");
    QSignalSpy received(network.get(), &NetworkManager::configDataReceived);
    network->requestConfigData(QUrl(server->url("/files/de.ovpn")));
    QVERIFY(received.wait(5000));
    QCOMPARE(received.takeFirst().at(0).toByteArray(), QByteArray("client\nremote de 1194\n"));

    const QString missing = server->url("/files/missing.ovpn");
    // The expected log line contains a backtick in "isn`t" and is compared exactly.
    QTest::ignoreMessage(
        QtDebugMsg,
        qPrintable(QStringLiteral("Network error 404.\n%1 config isn`t downloaded.").arg(missing)));
    network->requestConfigData(QUrl(missing));
    QVERIFY(received.wait(5000));
    // A 404 still emits configDataReceived, with empty data rather than the error page's body.
    QVERIFY(received.takeFirst().at(0).toByteArray().isEmpty());
}

void TestNetworkManager::noSecretInAnyLogLine()
{
    // Static so that the capture-less message handler below, which must convert to a function
    // pointer, can reach the list.
    static QStringList logged;
    logged.clear();
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
    // Replies are scripted for the requests in the order they are sent: a successful login, a
    // failed login, then a connect whose config holds a key.
    server->script("POST", "/graphql", 200, loginReply("secret-token-xyz", "active"));
    server->script("POST", "/graphql", 200, R"({"errors":[{"message":"x"}]})");
    server->script("POST", "/api/client/connect", 200,
                   R"({"status":"success","config":"PrivateKey = private-key-abc"})");
    QSignalSpy active(network.get(), &NetworkManager::subscriptionIsActive);
    QSignalSpy errors(network.get(), &NetworkManager::replyErrorOccurred);
    QSignalSpy config(network.get(), &NetworkManager::vpnConfigReceived);
    network->requestLoginData("m@example.com", "password-42", brandId);
    QVERIFY(active.wait(5000));
    network->requestLoginData("m@example.com", "password-43", brandId);
    QVERIFY(errors.wait(5000));
    network->requestVpnConnect("198.51.100.7");
    QVERIFY(config.wait(5000));
    qInstallMessageHandler(previous);
    const QString all = logged.join('\n');
    // No log line may contain either password, the token or the config's key.
    for (const char *secret : {"password-42", "password-43", "secret-token-xyz", "private-key-abc"})
        QVERIFY2(!all.contains(secret), secret);
}

// Runs the tests with a QCoreApplication, which provides the event loop that the network replies
// and the signal spies need, without a GUI.
QTEST_GUILESS_MAIN(TestNetworkManager)
#include "TestNetworkManager.moc"
