/*
 * Qt Test cases that build the login, home, settings and server widgets against fake tools and a
 * language manager, then read what QAccessible reports for named controls and drive them by
 * keyboard and mouse. initTestCase sets process-wide state once; init and cleanup give each case
 * fresh fakes and a fresh LanguageManager. Each case shows its widgets before querying, and
 * several wait for the window to be exposed before sending keys.
 */
#include "ClientSetUp.h"
#include "FakePrograms.h"
#include "TunnelStates.h"
#include "app/Startup.h"
#include "controllers/ConnectionController.h"
#include "i18n/LanguageManager.h"
#include "servers/RecomendedServerItem.h"
#include "servers/ServersWindow.h"
#include "session/Session.h"
#include "storage/AppSettings.h"
#include "ui/LoginForm.h"
#include "ui/MainForm.h"
#include "ui/SettingsWindow.h"
#include "widgets/Accessibility.h"
#include "widgets/FocusRing.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

QAccessibleInterface *accessible(QWidget *widget)
{
    // Every check reads through this interface rather than the widgets' own text, as an assistive
    // tool would.
    return QAccessible::queryAccessibleInterface(widget);
}

} // namespace

// What a screen reader is told of the pages, as Qt hands it to AT-SPI: names in the member's
// language, switches as check boxes with their state, decorations left out; and the mark of the
// keyboard focus.
class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginControlsAreNamed_data();
    void loginControlsAreNamed();
    void rememberIsACheckBoxWithItsState();
    void decorationsAreLeftOut();
    void connectButtonIsNamedAfterWhatItDoes_data();
    void connectButtonIsNamedAfterWhatItDoes();
    void killSwitchIsACheckBoxWithItsState();
    void focusIsMarkedWhileTheKeyboardIsInUse();
    void settingsSwitchesAreCheckBoxesWithTheirNames();
    void recommendedCardSaysItsLocation();
    void ctrlFOpensTheServersAtTheSearchBox();
    void tabReachesTheHomeControlsOnly();

private:
    // Recreated for every case by init, so no case sees another's fake programs or language.
    std::unique_ptr<FakePrograms> fakes;
    std::unique_ptr<LanguageManager> languages;
    // Client files land under this temporary directory for the whole run.
    QTemporaryDir home;
};

void TestAccessibility::initTestCase()
{
    initResourceTree();
    runToolsFromPath();
    keepClientFilesUnder(home);
    // Both APIs point at the loopback address, so no case reaches a real server.
    qputenv("CORVANE_ACCOUNT_API_URL", "http://127.0.0.1:9/graphql");
    qputenv("CORVANE_VPN_API_URL", "http://127.0.0.1:9");
    // Installed once, before any widget is made, so every case reads what it provides.
    Accessibility::install();
}

void TestAccessibility::init()
{
    fakes = std::make_unique<FakePrograms>();
    languages = std::make_unique<LanguageManager>();
}

void TestAccessibility::cleanup()
{
    // The language manager goes before the fakes, the reverse of their creation.
    languages.reset();
    fakes.reset();
}

void TestAccessibility::loginControlsAreNamed_data()
{
    QTest::addColumn<Translation::Language>("language");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("showPassword");
    QTest::addColumn<QString>("hidePassword");
    // Each row holds the expected name of the email field and of the password toggle before and
    // after a click.
    QTest::newRow("English") << Translation::English << "Email Address"
                             << "Show password"
                             << "Hide password";
    QTest::newRow("French") << Translation::French << "Adresse e-mail"
                            << "Afficher le mot de passe"
                            << "Masquer le mot de passe";
    QTest::newRow("Spanish") << Translation::Spanish << "Correo electrónico"
                             << "Mostrar la contraseña"
                             << "Ocultar la contraseña";
}

void TestAccessibility::loginControlsAreNamed()
{
    QFETCH(Translation::Language, language);
    LoginForm form;
    form.setLanguageManager(languages.get());
    // The language is switched only after the form has the manager, so the form must follow the
    // change, not just read it at set-up.
    languages->languageChanged(language);
    form.show();

    auto *email = form.findChild<QLineEdit *>("lineEditEmail");
    // The email field's name must match its visible placeholder, and that must be the translated
    // text.
    QCOMPARE(accessible(email)->text(QAccessible::Name), email->placeholderText());
    QTEST(accessible(email)->text(QAccessible::Name), "email");
    auto *password = form.findChild<QLineEdit *>("lineEditPassword");
    QVERIFY(!accessible(password)->text(QAccessible::Name).isEmpty());

    auto *show = form.findChild<QPushButton *>("pushButtonShowPassword");
    QTEST(accessible(show)->text(QAccessible::Name), "showPassword");
    // Clicking shows the password, and the same button must then be named for hiding it.
    show->click();
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    QTEST(accessible(show)->text(QAccessible::Name), "hidePassword");
}

void TestAccessibility::rememberIsACheckBoxWithItsState()
{
    LoginForm form;
    form.setLanguageManager(languages.get());
    form.show();
    auto *remember = form.findChild<QPushButton *>("pushButtonRemember");
    QAccessibleInterface *switchInterface = accessible(remember);
    // The switch is a push button, yet a screen reader must be told it is a check box.
    QCOMPARE(switchInterface->role(), QAccessible::CheckBox);
    QCOMPARE(switchInterface->text(QAccessible::Name), QStringLiteral("Remember password"));
    QVERIFY(!switchInterface->state().checked);
    remember->setFocus();
    // Space on the focused button toggles it; the form's own state and the reported checked state
    // must agree.
    QTest::keyClick(remember, Qt::Key_Space);
    QVERIFY(form.isRememberPassword());
    QVERIFY(switchInterface->state().checked);
}

void TestAccessibility::decorationsAreLeftOut()
{
    LoginForm form;
    form.show();
    for (const char *name : {"labelAppLogo", "labelEmailIcon", "pushButtonRememberRow"}) {
        auto *widget = form.findChild<QWidget *>(name);
        QVERIFY2(widget, name);
        // Decorations count as invisible and nameless, so nothing of them is read aloud.
        QVERIFY2(accessible(widget)->state().invisible, name);
        QVERIFY2(accessible(widget)->text(QAccessible::Name).isEmpty(), name);
    }
    // The overlay takes no keyboard focus: the switch it lies over does.
    QCOMPARE(form.findChild<QWidget *>("pushButtonRememberRow")->focusPolicy(), Qt::NoFocus);
}

void TestAccessibility::connectButtonIsNamedAfterWhatItDoes_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::newRow("disconnected") << int(ConnectionState::Disconnected) << "Connect";
    QTest::newRow("error") << int(ConnectionState::Error) << "Connect";
    QTest::newRow("connecting") << int(ConnectionState::Connecting) << "Connecting...";
    QTest::newRow("connected") << int(ConnectionState::Connected) << "Disconnect";
    QTest::newRow("disconnecting") << int(ConnectionState::Disconnecting) << "Disconnecting...";
    // Blocked and Error offer Connect, like Disconnected.
    QTest::newRow("blocked") << int(ConnectionState::Blocked) << "Connect";
    QTest::newRow("reconnecting, which the member may stop")
        << int(ConnectionState::Reconnecting) << "Disconnect";
}

void TestAccessibility::connectButtonIsNamedAfterWhatItDoes()
{
    QFETCH(int, state);
    Session session;
    MainForm home(&session);
    home.setLanguageManager(languages.get());
    home.show();
    // The state is pushed straight into the form through tunnelState, with no controller running.
    home.showConnection(
        tunnelState(ConnectionController::State(state), ConnectionController::Reason::None));
    auto *button = home.findChild<QPushButton *>("pushButtonChangeConnectionState");
    QTEST(accessible(button)->text(QAccessible::Name), "name");
}

void TestAccessibility::killSwitchIsACheckBoxWithItsState()
{
    Session session;
    MainForm home(&session);
    home.setLanguageManager(languages.get());
    home.show();
    auto *killSwitch = home.findChild<QPushButton *>("pushButtonKillSwitch");
    QAccessibleInterface *switchInterface = accessible(killSwitch);
    QCOMPARE(switchInterface->role(), QAccessible::CheckBox);
    QCOMPARE(switchInterface->text(QAccessible::Name), QStringLiteral("Internet Kill Switch"));
    QCOMPARE(switchInterface->text(QAccessible::Description),
             QStringLiteral("Stop traffic if VPN drops"));
    // The switch's starting state is not fixed here, so the check is only that Space flips it.
    const bool before = switchInterface->state().checked;
    killSwitch->setFocus();
    QTest::keyClick(killSwitch, Qt::Key_Space);
    QCOMPARE(bool(switchInterface->state().checked), !before);
}

void TestAccessibility::focusIsMarkedWhileTheKeyboardIsInUse()
{
    LoginForm form;
    FocusRing ring;
    form.show();
    // Waiting for exposure lets mouse and key events reach a real window.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *email = form.findChild<QLineEdit *>("lineEditEmail");
    QTest::mouseClick(email, Qt::LeftButton);
    // A mouse click on the field leaves no mark.
    QVERIFY(!ring.mark());

    QTest::keyClick(email, Qt::Key_Tab);
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused && focused != email);
    QVERIFY(ring.mark());
    const QRect marked(ring.mark()->mapTo(&form, QPoint(0, 0)), ring.mark()->size());
    // The mark's rectangle, in form coordinates, must enclose the focused control.
    QVERIFY(marked.contains(QRect(focused->mapTo(&form, QPoint(0, 0)), focused->size())));

    // The mark changes what the window shows around the control.
    const QImage withMark = form.grab().toImage();
    QTest::mouseClick(email, Qt::LeftButton);
    QVERIFY(!ring.mark());
    // Comparing grabs shows the mark is drawn, not only created.
    QVERIFY(form.grab().toImage() != withMark);
}

void TestAccessibility::settingsSwitchesAreCheckBoxesWithTheirNames()
{
    // A parent widget stands in for the window the settings page is laid over.
    QWidget host;
    auto *settings = new SettingsWindow(&host);
    settings->setLanguageManager(languages.get());
    settings->loadSettings();
    // The row asks; the switch's owner answers with what it now is.
    connect(settings, &SettingsWindow::killSwitchChanged, settings,
            &SettingsWindow::showKillSwitch);
    host.show();
    settings->show();
    auto *killSwitch = settings->findChild<QPushButton *>("pushButtonKillSwitch");
    QAccessibleInterface *switchInterface = accessible(killSwitch);
    QCOMPARE(switchInterface->role(), QAccessible::CheckBox);
    QCOMPARE(switchInterface->text(QAccessible::Name), QStringLiteral("Kill Switch"));
    QCOMPARE(switchInterface->text(QAccessible::Description),
             QStringLiteral("Block internet if VPN disconnects unexpectedly"));
    const bool before = switchInterface->state().checked;
    // The switch starts in the stored setting.
    QCOMPARE(before, AppSettings::switchState(AppSettings::KillSwitch));
    // The click only asks; the state read next is what showKillSwitch was told back through the
    // connection above.
    killSwitch->click();
    QCOMPARE(bool(switchInterface->state().checked), !before);
}

void TestAccessibility::recommendedCardSaysItsLocation()
{
    RecomendedServerItem card;
    card.setLanguageManager(languages.get());
    ServerData server;
    server.id = 4;
    server.country = QStringLiteral("Spain");
    server.city = QStringLiteral("Madrid");
    server.ping = 12;
    server.isFavorite = true;
    card.setServer(server);
    auto *button = card.findChild<QPushButton *>("pushButton");
    QCOMPARE(accessible(button)->text(QAccessible::Name),
             QStringLiteral("Spain, Madrid, 1 Location, 12 milliseconds, favourite"));
    languages->languageChanged(Translation::Spanish);
    QCOMPARE(accessible(button)->text(QAccessible::Name),
             QStringLiteral("Spain, Madrid, 1 Ubicación, 12 milisegundos, favorito"));
}

void TestAccessibility::ctrlFOpensTheServersAtTheSearchBox()
{
    Session session;
    MainForm home(&session);
    home.setLanguageManager(languages.get());
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QTest::keyClick(&home, Qt::Key_F, Qt::ControlModifier);
    auto *servers = home.findChild<ServersWindow *>();
    QVERIFY(servers);
    // QTRY retries while the event loop runs, so the servers window may open and take focus after
    // the key press returns.
    QTRY_VERIFY(servers->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(),
                 static_cast<QWidget *>(servers->findChild<QLineEdit *>("lineEditSearch")));
}

// Tab goes round every control the home page shows, and to nothing it does not show.
void TestAccessibility::tabReachesTheHomeControlsOnly()
{
    Session session;
    MainForm home(&session);
    home.setLanguageManager(languages.get());
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    // Activating the window lets keyboard focus and Tab act within it.
    home.activateWindow();
    home.findChild<QPushButton *>("pushButtonChangeConnectionState")->setFocus();
    QSet<QString> reached;
    // Twenty presses, each checked: the focused control must be visible and lie wholly inside the
    // home window.
    for (int press = 0; press < 20; ++press) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QVERIFY2(focused->isVisible() && home.rect().contains(QRect(
                                             focused->mapTo(&home, QPoint(0, 0)), focused->size())),
                 qPrintable(focused->objectName()));
        reached << focused->objectName();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // Each of these controls must be reached at least once; others may be reached too.
    for (const char *control :
         {"pushButtonMenu", "pushButtonChangeConnectionState", "pushButtonKillSwitch",
          "pushButtonExploreLocations", "pushButtonAccountNav", "pushButtonSettingsNav"})
        QVERIFY2(reached.contains(QLatin1String(control)), control);
}

// Creates the application the widgets need and runs every private slot above as a case.
QTEST_MAIN(TestAccessibility)
#include "TestAccessibility.moc"
