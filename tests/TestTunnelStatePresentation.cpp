/*
 * Checks the functions that turn a published TunnelState into what each face shows: home-page
 * words in English, French and Spanish, the pill's colours, the tray's status and action,
 * notifications between two states, and the command line's JSON and failure text. Every case
 * builds its state with at(), which places it on one fixed server, and the with… helpers each
 * change one more field. Words come back as keys that say() renders through the shared
 * LanguageManager. Each test therefore picks its language first, because the manager keeps
 * whichever language was chosen last.
 */
#include "TunnelStates.h"
#include "app/Startup.h"
#include "i18n/LanguageManager.h"
#include "ui/TunnelStatePresentation.h"

#include <QJsonDocument>
#include <QtTest>

#include <cmath>

namespace Presentation = TunnelStatePresentation;
using Kind = TunnelState::Kind;
using Cause = TunnelState::Cause;
using Link = ConnectionState::LinkCondition;

namespace {

// The fixed server; its name is the one the tray and notification rows expect in their text.
ServerData oslo()
{
    ServerData server;
    server.id = 7;
    server.name = QStringLiteral("Oslo #3");
    server.city = QStringLiteral("Oslo");
    server.country = QStringLiteral("Norway");
    server.countryCode = QStringLiteral("NO");
    server.hostname = QStringLiteral("no3.corvane.example");
    return server;
}

// The cause defaults to None, so at(kind) is the plain state for that kind on the fixed server.
TunnelState at(Kind kind, Cause cause = Cause::None)
{
    TunnelState state = tunnelState(kind, cause);
    state.server = oslo();
    return state;
}

TunnelState withLink(TunnelState state, Link link)
{
    state.link = link;
    return state;
}

// This also turns killSwitch on, so each fault case models a switch that is on but whose block is
// not in force.
TunnelState withFault(TunnelState state, TunnelState::BlockFault fault)
{
    state.killSwitch = true;
    state.blockFault = fault;
    return state;
}

TunnelState withProblem(TunnelState state, TunnelState::ToolProblem problem)
{
    state.toolProblem = problem;
    return state;
}

} // namespace

// What every face makes of a published value: the words in the three languages, the pill's
// colours, the tray, the notifications and the command line's JSON.
class TestTunnelStatePresentation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void homePageWords_data();
    void homePageWords();
    void pillColoursTellStatesApart();
    void tray_data();
    void tray();
    void notifications_data();
    void notifications();
    void commandLineJson_data();
    void commandLineJson();
    void commandLineFailureIsTheWindowsWords_data();
    void commandLineFailureIsTheWindowsWords();

private:
    // One manager serves all cases, so each case sets its language before rendering.
    LanguageManager languages;
};

void TestTunnelStatePresentation::initTestCase()
{
    initResourceTree();
    // TunnelState is a data column type in several tables below, so it is registered before any
    // _data function runs.
    qRegisterMetaType<TunnelState>();
}

void TestTunnelStatePresentation::homePageWords_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<TunnelState>("state");
    QTest::addColumn<QString>("pill");
    QTest::addColumn<QString>("statusLine");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("problem");

    QTest::newRow("connected, English")
        << int(Translation::English) << at(Kind::Connected) << "Protected"
        << "Connected"
        << "Disconnect" << QString();
    QTest::newRow("disconnected, French")
        << int(Translation::French) << at(Kind::Disconnected) << "Connexion non sécurisée"
        << "Déconnecté"
        << "Connecter" << QString();
    // While waiting for the handshake, the pill, the status line and the button all read the same
    // connecting words.
    QTest::newRow("waiting for the handshake, Spanish")
        << int(Translation::Spanish) << at(Kind::Connecting, Cause::WaitingForHandshake)
        << "Conectando..."
        << "Conectando..."
        << "Conectando..." << QString();
    // Blocked is told apart only by the pill; the status line and the button are those of a
    // disconnect.
    QTest::newRow("blocked, English")
        << int(Translation::English) << at(Kind::Blocked) << "Blocked by kill switch"
        << "Disconnected"
        << "Connect" << QString();
    // Only Error fills the problem line; here the cause alone picks the sentence.
    QTest::newRow("no handshake, French")
        << int(Translation::French) << at(Kind::Error, Cause::NoHandshake) << "Erreur de connexion"
        << "Déconnecté"
        << "Connecter"
        << "Le serveur n'a pas répondu au tunnel.";
    QTest::newRow("the helper refused, Spanish")
        << int(Translation::Spanish)
        << withProblem(at(Kind::Error, Cause::TunnelFailed),
                       TunnelState::ToolProblem::PermissionRefused)
        << "Error de conexión"
        << "Desconectado"
        << "Conectar"
        << "Se ha denegado el permiso para gestionar la conexión VPN.";
    // A block fault is phrased as the block not being in force, followed by why.
    QTest::newRow("the block refused, English")
        << int(Translation::English)
        << withFault(at(Kind::Error, Cause::KillSwitchNotInForce),
                     TunnelState::BlockFault::PermissionRefused)
        << "Connection Error"
        << "Disconnected"
        << "Connect"
        << "Block not in force: permission refused";
    // A tool problem shows only when the kind is Error, so it is silent on a Disconnected state.
    QTest::newRow("a problem shows only in Error")
        << int(Translation::English)
        << withProblem(at(Kind::Disconnected), TunnelState::ToolProblem::RemovalFailed)
        << "Connection not secure"
        << "Disconnected"
        << "Connect" << QString();
    // A missing network replaces the pill's state words, while the status line and button still
    // follow Reconnecting.
    QTest::newRow("no network says more than the state, French")
        << int(Translation::French)
        << withLink(at(Kind::Reconnecting, Cause::NoNetwork), Link::NoNetwork) << "Aucun réseau"
        << "Reconnexion..."
        << "Déconnecter" << QString();
}

void TestTunnelStatePresentation::homePageWords()
{
    QFETCH(int, language);
    QFETCH(TunnelState, state);
    // The language is set first because the manager keeps the one left by the previous row.
    languages.languageChanged(Translation::Language(language));
    QTEST(Presentation::say(&languages, Presentation::pill(state).words), "pill");
    QTEST(Presentation::say(&languages, Presentation::statusLine(state)), "statusLine");
    QTEST(Presentation::say(&languages, Presentation::connectButtonName(state)), "button");
    QTEST(Presentation::say(&languages, Presentation::problem(state)), "problem");
}

// Each kind has a pill of its own, and text on it reads at AA (4.5:1) or better.
void TestTunnelStatePresentation::pillColoursTellStatesApart()
{
    // Relative luminance: each channel is made linear (divided by 12.92 at or below 0.03928,
    // raised to 2.4 above) and then weighted, with green weighted most.
    const auto luminance = [](const QColor &color) {
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
               0.0722 * channel(color.blueF());
    };
    QSet<QString> looks;
    for (const Kind kind :
         {Kind::Connected, Kind::Disconnected, Kind::Connecting, Kind::Error, Kind::Blocked}) {
        const Presentation::Pill pill = Presentation::pill(at(kind));
        // The contrast ratio adds 0.05 on both sides. White text on a black fill gives 1.05 / 0.05
        // = 21, while 4.5 is the least that passes.
        const double lighter = std::max(luminance(pill.text), luminance(pill.fill)) + 0.05;
        const double darker = std::min(luminance(pill.text), luminance(pill.fill)) + 0.05;
        QVERIFY2(lighter / darker >= 4.5, pill.words.key);
        // The fill and text names together form the key, so two kinds with one shared colour still
        // count as different looks, but identical pairs collapse into one.
        looks.insert(pill.fill.name() + pill.text.name());
    }
    // Five kinds need five different looks; Disconnecting and Reconnecting are not part of this
    // check.
    QCOMPARE(looks.size(), 5);
}

void TestTunnelStatePresentation::tray_data()
{
    QTest::addColumn<TunnelState>("state");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("enabled");

    // For rows that expect only the server's name, trayStatus gives no words and the tray shows
    // the name alone.
    QTest::newRow("connected") << at(Kind::Connected) << "Connected to Oslo #3"
                               << "Disconnect" << true;
    // An unstable link overrides the connected text, and the action is unchanged.
    QTest::newRow("unstable") << withLink(at(Kind::Connected), Link::Unstable)
                              << "Connection unstable"
                              << "Disconnect" << true;
    QTest::newRow("disconnected") << at(Kind::Disconnected) << "Oslo #3"
                                  << "Connect" << true;
    // While connecting or disconnecting, the action reads as the ongoing step and cannot be
    // clicked.
    QTest::newRow("connecting") << at(Kind::Connecting) << "Oslo #3"
                                << "Connecting..." << false;
    QTest::newRow("disconnecting") << at(Kind::Disconnecting) << "Oslo #3"
                                   << "Disconnecting..." << false;
    // Reconnecting still offers a disconnect and leaves it enabled.
    QTest::newRow("reconnecting") << at(Kind::Reconnecting, Cause::TunnelLost) << "Reconnecting..."
                                  << "Disconnect" << true;
    QTest::newRow("blocked") << at(Kind::Blocked) << "Blocked by kill switch"
                             << "Connect" << true;
    QTest::newRow("no network") << withLink(at(Kind::Disconnected), Link::NoNetwork) << "No network"
                                << "Connect" << true;
}

void TestTunnelStatePresentation::tray()
{
    QFETCH(TunnelState, state);
    languages.languageChanged(Translation::English);
    const Presentation::Words status = Presentation::trayStatus(state);
    // With words, the server name is passed as the argument. For example, connected renders
    // "Connected to Oslo #3". Without words, the bare name is expected.
    QTEST(status.isEmpty() ? state.server.name
                           : Presentation::say(&languages, status, state.server.name),
          "status");
    const Presentation::TrayAction action = Presentation::trayConnectAction(state);
    QTEST(Presentation::say(&languages, action.words), "action");
    QTEST(action.enabled, "enabled");
}

// Each row gives the previous and the current state and the expected notification; rows with
// QString() expect no notification at all.
void TestTunnelStatePresentation::notifications_data()
{
    QTest::addColumn<TunnelState>("before");
    QTest::addColumn<TunnelState>("now");
    QTest::addColumn<QString>("said");

    QTest::newRow("a connect begins")
        << at(Kind::Disconnected) << at(Kind::Connecting) << "Connecting to Oslo #3";
    // A change of cause within the same kind is no news.
    QTest::newRow("the handshake is awaited: the same kind, nothing said")
        << at(Kind::Connecting) << at(Kind::Connecting, Cause::WaitingForHandshake) << QString();
    QTest::newRow("a peer answered") << at(Kind::Connecting, Cause::WaitingForHandshake)
                                     << at(Kind::Connected) << "Connected to Oslo #3";
    QTest::newRow("a disconnect") << at(Kind::Connected) << at(Kind::Disconnecting)
                                  << "Disconnecting from Oslo #3";
    QTest::newRow("the tunnel is gone")
        << at(Kind::Disconnecting) << at(Kind::Disconnected) << "Disconnected from Oslo #3";
    // A disconnect that ends under the block still reads as a disconnect from the server.
    QTest::newRow("gone under the block")
        << at(Kind::Disconnecting) << at(Kind::Blocked) << "Disconnected from Oslo #3";
    // Moving between Disconnected and Blocked in either direction produces no notification.
    QTest::newRow("a block put around a request is no disconnect")
        << at(Kind::Disconnected) << at(Kind::Blocked) << QString();
    QTest::newRow("a block lifted around a request is no disconnect")
        << at(Kind::Blocked) << at(Kind::Disconnected) << QString();
    QTest::newRow("the attempt failed")
        << at(Kind::Connecting) << at(Kind::Error, Cause::ConfigurationUnavailable)
        << "Cannot connect to Oslo #3";
    QTest::newRow("a lost tunnel")
        << at(Kind::Connected) << at(Kind::Reconnecting, Cause::TunnelLost)
        << "Connection to Oslo #3 lost: reconnecting";
    // A lost network is left to the pill, so the notification says nothing.
    QTest::newRow("the network went: the pill says it")
        << at(Kind::Connected) << at(Kind::Reconnecting, Cause::NoNetwork) << QString();
    // This state differs from the one before only in its server id.
    QTest::newRow("a new location while connected is no news") << at(Kind::Connected) << [] {
        TunnelState state = at(Kind::Connected);
        state.server.id = 8;
        return state;
    }() << QString();
}

void TestTunnelStatePresentation::notifications()
{
    QFETCH(TunnelState, before);
    QFETCH(TunnelState, now);
    languages.languageChanged(Translation::English);
    // The arguments go in as (now, before). An empty result must render as an empty string to
    // match the QString() rows.
    QTEST(Presentation::say(&languages, Presentation::notification(now, before), now.server.name),
          "said");
}

// Compact QJsonDocument output lists keys in sorted order, which is why the expected strings are
// alphabetical.
void TestTunnelStatePresentation::commandLineJson_data()
{
    QTest::addColumn<TunnelState>("state");
    QTest::addColumn<QString>("json");

    // Before a connection, connectedSince is null, and the cause appears as a lowercase hyphenated
    // reason.
    QTest::newRow("waiting for the handshake")
        << at(Kind::Connecting, Cause::WaitingForHandshake)
        << R"({"blockInForce":false,"connectedSince":null,"killSwitch":false,)"
           R"("localNetwork":false,"reason":"waiting-for-handshake","state":"connecting"})";
    TunnelState connected = at(Kind::Connected);
    connected.killSwitch = true;
    connected.blockInForce = true;
    connected.localNetwork = true;
    // A UTC time renders with a trailing Z in the expected text.
    connected.since = QDateTime(QDate(2026, 12, 13), QTime(21, 30), Qt::UTC);
    QTest::newRow("connected under the block")
        << connected
        << R"({"blockInForce":true,"connectedSince":"2026-12-13T21:30:00Z","killSwitch":true,)"
           R"("localNetwork":true,"reason":"none","state":"connected"})";
    // withFault sets killSwitch, but blockInForce stays false, which is the point of this reason.
    QTest::newRow("a block not in force")
        << withFault(at(Kind::Error, Cause::KillSwitchNotInForce),
                     TunnelState::BlockFault::FirewallRefused)
        << R"({"blockInForce":false,"connectedSince":null,"killSwitch":true,)"
           R"("localNetwork":false,"reason":"kill-switch-not-in-force","state":"error"})";
}

void TestTunnelStatePresentation::commandLineJson()
{
    QFETCH(TunnelState, state);
    QTEST(QString::fromUtf8(
              QJsonDocument(Presentation::statusFields(state)).toJson(QJsonDocument::Compact)),
          "json");
}

void TestTunnelStatePresentation::commandLineFailureIsTheWindowsWords_data()
{
    QTest::addColumn<TunnelState>("state");
    QTest::newRow("no handshake") << at(Kind::Error, Cause::NoHandshake);
    QTest::newRow("the helper refused") << withProblem(at(Kind::Error, Cause::TunnelFailed),
                                                       TunnelState::ToolProblem::PermissionRefused);
    QTest::newRow("the block not in force") << withFault(
        at(Kind::Error, Cause::KillSwitchNotInForce), TunnelState::BlockFault::HelperMissing);
}

void TestTunnelStatePresentation::commandLineFailureIsTheWindowsWords()
{
    QFETCH(TunnelState, state);
    languages.languageChanged(Translation::English);
    // The command line's failure must be the same sentence as the window's problem line. It must
    // not be empty and must contain no hyphen, so no hyphenated reason code shows through.
    const QString failure = Presentation::say(&languages, Presentation::connectFailure(state));
    QVERIFY(!failure.isEmpty());
    QCOMPARE(failure, Presentation::say(&languages, Presentation::problem(state)));
    QVERIFY2(!failure.contains(QLatin1Char('-')), qPrintable(failure));
}

QTEST_MAIN(TestTunnelStatePresentation)
#include "TestTunnelStatePresentation.moc"
