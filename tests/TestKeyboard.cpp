/*
 * Drives the whole main window on the xcb platform by key presses alone, sending each press to
 * whichever widget holds the keyboard focus. One test walks the pages in a fixed order: login,
 * home, servers, settings, account, then sign-out. Each helper starts on the page and focus the
 * previous one left, so reordering them breaks the chain. tabTo walks the focus chain and grabs
 * each control it leaves, with and without the focus, to prove a visible focus look; on failure it
 * leaves its reason in failure for QVERIFY2 to print. initTestCase sets up a demo service, fake
 * ping and wg programs, and URL handlers that record links into openedUrls.
 */
#include "DemoClient.h"
#include "FakePrograms.h"
#include "MainWindowDriver.h"
#include "app/MainWindow.h"
#include "controllers/ConnectionController.h"
#include "servers/ServerListModel.h"
#include "servers/ServersWindow.h"
#include "session/Session.h"
#include "storage/AppSettings.h"
#include "types/ServerData.h"
#include "ui/AccountWindow.h"
#include "ui/MainForm.h"
#include "ui/SettingsWindow.h"
#include "vpn/VpnManager.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QtTest>

#include <functional>
#include <memory>

// A member without a mouse: the whole client, on a real X server, driven by key presses alone
// (each sent where the keyboard focus is). Every control of the login, home, servers, settings
// and account pages is reached with Tab and used with Space, Enter, the arrows or Escape, and
// every control reached is painted differently while it has the focus.
class TestKeyboard : public QObject {
    Q_OBJECT

public slots:
    // Called by name through QDesktopServices::setUrlHandler, so it must stay a slot. It records
    // every link the client opens so the pages can count them.
    void openUrl(const QUrl &url) { openedUrls << url; }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyPageByKeyboardAlone();

private:
    using Match = std::function<bool(const QWidget *)>;

    // Null when no widget has the focus; press then falls back to the window.
    QWidget *focused() const { return QApplication::focusWidget(); }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Presses Tab until a control that matches has the focus (at most a round of the page). Each
    // control left on the way must show differently once the focus has gone.
    bool tabTo(const Match &match, const QString &what);
    // Matches on the objectName alone and uses that name as the description in the failure text.
    bool tabTo(const QString &objectName);
    // What the window paints of area (the real screen shows the same: TestRealDisplay).
    QImage painted(const QRect &area) const { return window->grab(area).toImage(); }
    QRect around(const QWidget *control) const;

    // Each use helper assumes the page and focus that the one before it left.
    void useLoginPage();
    void useHomePage();
    void useServersPage();
    void useSettingsPage();
    void useAccountPage();
    void signOut();

    // Kept alive for the whole test case, together with the temporary home directory it is started
    // in.
    std::unique_ptr<DemoService> demo;
    std::unique_ptr<FakePrograms> fakes;
    QTemporaryDir home;
    std::unique_ptr<MainWindow> window;
    QList<QUrl> openedUrls;
    // Set only when tabTo returns false; read by the QVERIFY2 calls that follow.
    QString failure;
};

void TestKeyboard::initTestCase()
{
    // Grabs and focus are checked against a real X server, so any other platform fails at once.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    demo = startDemoClient(home);
    QVERIFY2(demo->isRunning(), qPrintable(demo->log()));
    fakes = std::make_unique<FakePrograms>();
    // Scripted stdout for the fake ping and wg programs, so the client reads these fixed lines
    // instead of running the real tools.
    fakes->script("ping", "STDOUT", "rtt min/avg/max/mdev = 1/2/3/1 ms\n");
    fakes->script("wg", "STDOUT", "peer\t4096\t1024\n");
    // Links for these schemes reach openUrl and are counted in openedUrls.
    for (const char *scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "openUrl");
}

void TestKeyboard::cleanupTestCase()
{
    window.reset();
    fakes.reset();
}

void TestKeyboard::press(int key, Qt::KeyboardModifiers modifiers)
{
    // With nothing focused, the key goes to the window, so a first Tab can still start the focus
    // chain.
    QWidget *target = focused() ? focused() : window.get();
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

QRect TestKeyboard::around(const QWidget *control) const
{
    // Maps the control's origin into window coordinates. A 100x30 control at (10,20) gives
    // (10,20,100,30), which is widened to (6,16,108,38) so a focus ring drawn just outside the
    // control is captured, then clipped to the window.
    const QRect area(control->mapTo(window.get(), QPoint(0, 0)), control->size());
    return area.adjusted(-4, -4, 4, 4).intersected(window->rect());
}

bool TestKeyboard::tabTo(const Match &match, const QString &what)
{
    QStringList reached;
    // Forty presses bound the search. A control not in the chain ends with a failure that lists
    // every name reached.
    for (int presses = 0; presses < 40; ++presses) {
        QWidget *control = focused();
        // Checked before pressing, so a control that already has the focus returns without any
        // Tab.
        if (control && match(control))
            return true;
        reached << (control ? control->objectName() : QStringLiteral("nothing"));
        QRect area;
        QImage focusedLook;
        if (control) {
            // A focused control that is hidden, has no size, or whose area centre lies outside the
            // window counts as focus the member cannot see.
            if (!control->isVisible() || control->size().isEmpty() ||
                !window->rect().contains(around(control).center())) {
                failure = QStringLiteral("the focus is on %1, which the member cannot see")
                              .arg(control->objectName());
                return false;
            }
            // Snapshot taken while the control still has the focus.
            area = around(control);
            focusedLook = painted(area);
        }
        press(Qt::Key_Tab);
        // Compared only when the focus really moved. If Tab left it in place, the loop just
        // presses again.
        if (control && focused() != control && painted(area) == focusedLook) {
            failure = QStringLiteral("%1 looks the same with and without the focus")
                          .arg(control->objectName());
            return false;
        }
    }
    failure = QStringLiteral("Tab never reached %1; it went to %2").arg(what, reached.join(", "));
    return false;
}

bool TestKeyboard::tabTo(const QString &objectName)
{
    // The name is captured by value, so the matcher does not depend on the caller's string.
    return tabTo(
        [objectName](const QWidget *control) { return control->objectName() == objectName; },
        objectName);
}

void TestKeyboard::everyPageByKeyboardAlone()
{
    window = std::make_unique<MainWindow>();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The login page may appear only after startup work, hence the long wait.
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(*window), QStringLiteral("pageLogin"), 10000);

    useLoginPage();
    // A failed QVERIFY returns only from the helper, so the test must stop here itself before the
    // next page runs on the wrong state.
    if (QTest::currentTestFailed())
        return;
    useHomePage();
    if (QTest::currentTestFailed())
        return;
    useServersPage();
    if (QTest::currentTestFailed())
        return;
    useSettingsPage();
    if (QTest::currentTestFailed())
        return;
    useAccountPage();
    if (QTest::currentTestFailed())
        return;
    signOut();
}

void TestKeyboard::useLoginPage()
{
    QVERIFY2(tabTo("lineEditEmail"), qPrintable(failure));
    // Typed into the focused field, so the keys go where the member would type.
    QTest::keyClicks(focused(), QStringLiteral("demo@corvane.test"));
    QVERIFY2(tabTo("lineEditPassword"), qPrintable(failure));
    auto *password = qobject_cast<QLineEdit *>(focused());
    QTest::keyClicks(password, QStringLiteral("demo-password"));

    QVERIFY2(tabTo("pushButtonShowPassword"), qPrintable(failure));
    // Space and Return each toggle the echo mode, so the two presses leave the password hidden
    // again.
    press(Qt::Key_Space);
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    press(Qt::Key_Return);
    QCOMPARE(password->echoMode(), QLineEdit::Password);

    QVERIFY2(tabTo("pushButtonRemember"), qPrintable(failure));
    auto *remember = qobject_cast<QAbstractButton *>(focused());
    const bool remembered = remember->isChecked();
    // The second Space restores the remember switch to its starting state.
    press(Qt::Key_Space);
    QCOMPARE(remember->isChecked(), !remembered);
    press(Qt::Key_Space);

    QVERIFY2(tabTo("labelForgotPassword"), qPrintable(failure));
    // The label acts on Return like a link; the handler from initTestCase records the URL.
    press(Qt::Key_Return);
    QTRY_COMPARE(openedUrls.size(), 1);

    QVERIFY2(tabTo("labelDontHaveAccount_2"), qPrintable(failure));
    press(Qt::Key_Return);
    QTRY_COMPARE(openedUrls.size(), 2);

    QVERIFY2(tabTo("pushButtonLogIn"), qPrintable(failure));
    press(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(*window), QStringLiteral("pageMain"), 10000);
}

void TestKeyboard::useHomePage()
{
    auto *home = window->findChild<MainForm *>();
    auto *connectButton = home->findChild<QAbstractButton *>("pushButtonChangeConnectionState");
    // Tabbing is useless until the connect button is enabled, so the test waits for it first.
    QTRY_VERIFY_WITH_TIMEOUT(connectButton->isEnabled(), 10000);
    QVERIFY2(tabTo("pushButtonChangeConnectionState"), qPrintable(failure));
    press(Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->state(),
                              ConnectionController::State::Connected, 10000);

    QVERIFY2(tabTo("pushButtonKillSwitch"), qPrintable(failure));
    auto *killSwitch = qobject_cast<QAbstractButton *>(focused());
    const bool blocking = killSwitch->isChecked();
    // Space and Return each toggle the kill switch, ending where it started.
    press(Qt::Key_Space);
    QTRY_COMPARE(killSwitch->isChecked(), !blocking);
    press(Qt::Key_Return);
    QTRY_COMPARE(killSwitch->isChecked(), blocking);

    // The second recommended card: Enter moves the connection there.
    auto *location = window->findChild<QLabel *>("labelServerName");
    const QString before = location->text();
    QVERIFY2(tabTo(
                 [](const QWidget *control) {
                     // Matches any control whose grandparent is the second recommended card,
                     // whatever the control is.
                     return control->parentWidget() && control->parentWidget()->parentWidget() &&
                            control->parentWidget()->parentWidget()->objectName() ==
                                "widgetRecomendedLocation_2";
                 },
                 "the second card"),
             qPrintable(failure));
    // Connected again once the new location's tunnel is up: the old one protects meanwhile.
    int changes = 0;
    // Used as the connection's context, so the lambda that captures changes by reference is
    // disconnected when this function returns.
    QObject counting;
    connect(home->session()->connection(), &ConnectionController::stateChanged, &counting,
            [&changes](const TunnelState &now, const TunnelState &before) {
                // Only a change of kind counts; updates that keep the kind are ignored.
                if (now.kind != before.kind)
                    ++changes;
            });
    press(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(location->text() != before, 10000);
    // Requiring changes > 0 rules out simply seeing the Connected state from before Return.
    QTRY_VERIFY_WITH_TIMEOUT(changes > 0 && home->session()->connection()->state() ==
                                                ConnectionController::State::Connected,
                             10000);

    // The window's own controls take their turn too.
    for (const char *control : {"pushButtonMinimize", "pushButtonClose", "pushButtonMenu"})
        QVERIFY2(tabTo(QLatin1String(control)), qPrintable(failure));
    QVERIFY2(tabTo("pushButtonExploreLocations"), qPrintable(failure));
    press(Qt::Key_Return);
    auto *servers = window->findChild<ServersWindow *>();
    QTRY_VERIFY(servers && servers->isVisible());
    // Opening the servers page must move the focus into it.
    QVERIFY(servers->isAncestorOf(focused()));
}

void TestKeyboard::useServersPage()
{
    auto *servers = window->findChild<ServersWindow *>();
    auto *home = window->findChild<MainForm *>();
    QVERIFY2(tabTo("lineEditSearch"), qPrintable(failure));
    QTest::keyClicks(focused(), QStringLiteral("Spain"));
    QVERIFY2(tabTo("pushButtonGaming"), qPrintable(failure));
    // The filter button shows its state through its style sheet, so a change of style sheet is the
    // check.
    const QString idle = focused()->styleSheet();
    press(Qt::Key_Space);
    QVERIFY(focused()->styleSheet() != idle);
    QVERIFY2(tabTo("pushButtonAllServers"), qPrintable(failure));
    press(Qt::Key_Space);

    QVERIFY2(tabTo("listViewServers"), qPrintable(failure));
    auto *rows = qobject_cast<QListView *>(focused());
    // The search for Spain leaves exactly one row.
    QCOMPARE(rows->model()->rowCount(), 1);
    // Down selects the first row, which has no current index until then.
    press(Qt::Key_Down);
    QVERIFY(rows->currentIndex().isValid());
    const ServerData spain = rows->currentIndex().data().value<ServerData>();
    QCOMPARE(spain.country, QStringLiteral("Spain"));
    // Ctrl+D toggles the favorite flag, checked against the session's server list.
    press(Qt::Key_D, Qt::ControlModifier);
    QTRY_COMPARE(home->session()->servers()->serverById(spain.id).isFavorite, !spain.isFavorite);
    press(Qt::Key_Return);
    // The choice closes the page and gives the keyboard back to the connect button.
    QTRY_VERIFY(!servers->isVisible());
    QCOMPARE(focused()->objectName(), QStringLiteral("pushButtonChangeConnectionState"));
    QTRY_COMPARE_WITH_TIMEOUT(home->session()->connection()->currentServer().country,
                              QStringLiteral("Spain"), 10000);

    // Escape closes the page too; the navigation keys go from page to page.
    QVERIFY2(tabTo("pushButtonExploreLocations"), qPrintable(failure));
    press(Qt::Key_Return);
    QTRY_VERIFY(servers->isVisible());
    // Escape must close the page just as a choice does, with the focus back on the connect button.
    press(Qt::Key_Escape);
    QTRY_VERIFY(!servers->isVisible());
    QCOMPARE(focused()->objectName(), QStringLiteral("pushButtonChangeConnectionState"));

    QVERIFY2(tabTo("pushButtonExploreLocations"), qPrintable(failure));
    press(Qt::Key_Return);
    QTRY_VERIFY(servers->isVisible());
    QVERIFY2(tabTo("pushButtonNavigationSettings"), qPrintable(failure));
    press(Qt::Key_Return);
    // Going to settings from the servers page must hide the servers page.
    QTRY_VERIFY(window->findChild<SettingsWindow *>() &&
                window->findChild<SettingsWindow *>()->isVisible());
    QVERIFY(!servers->isVisible());
}

void TestKeyboard::useSettingsPage()
{
    auto *settings = window->findChild<SettingsWindow *>();
    QVERIFY(settings->isAncestorOf(focused()));
    // Notifications come with the tray icon.
    QVERIFY2(tabTo("pushButtonTrayIcon"), qPrintable(failure));
    // Notifications stay disabled until the tray icon is on, so it is switched on first if needed.
    if (!qobject_cast<QAbstractButton *>(focused())->isChecked())
        press(Qt::Key_Space);
    QTRY_VERIFY(settings->findChild<QAbstractButton *>("pushButtonNotifications")->isEnabled());
    for (const char *name :
         {"pushButtonNotifications", "pushButtonAutoConnect", "pushButtonStartup"}) {
        QVERIFY2(tabTo(QLatin1String(name)), qPrintable(failure));
        auto *switchButton = qobject_cast<QAbstractButton *>(focused());
        // Each switch is pressed twice, so the settings end as they were found.
        const bool on = switchButton->isChecked();
        press(Qt::Key_Space);
        QTRY_COMPARE(switchButton->isChecked(), !on);
        press(Qt::Key_Space);
        QTRY_COMPARE(switchButton->isChecked(), on);
    }

    QVERIFY2(tabTo("comboBoxLanguage"), qPrintable(failure));
    auto *languages = qobject_cast<QComboBox *>(focused());
    auto *signOutButton = settings->findChild<QAbstractButton *>("pushButtonLogOut");
    // Down picks index 1, which changes the sign-out label to French; Up brings back the English
    // text.
    press(Qt::Key_Down);
    QCOMPARE(languages->currentIndex(), 1);
    QTRY_COMPARE(signOutButton->text(), QStringLiteral("SE DÉCONNECTER"));
    press(Qt::Key_Up);
    QTRY_COMPARE(signOutButton->text(), QStringLiteral("SIGN OUT"));

    for (const char *name :
         {"pushButtonHelpCenter", "pushButtonContactSupport", "pushButtonPrivacy"}) {
        const int opened = openedUrls.size();
        QVERIFY2(tabTo(QLatin1String(name)), qPrintable(failure));
        press(Qt::Key_Return);
        QTRY_COMPARE(openedUrls.size(), opened + 1);
    }
    // Log out is only reached here, not pressed; the member signs out later from the menu.
    QVERIFY2(tabTo("pushButtonLogOut"), qPrintable(failure));
    QVERIFY2(tabTo("pushButtonNavigationAccount"), qPrintable(failure));
    press(Qt::Key_Return);
    QTRY_VERIFY(window->findChild<AccountWindow *>() &&
                window->findChild<AccountWindow *>()->isVisible());
    QVERIFY(!settings->isVisible());
}

void TestKeyboard::useAccountPage()
{
    auto *account = window->findChild<AccountWindow *>();
    const int opened = openedUrls.size();
    QVERIFY2(tabTo("pushButtonMembers"), qPrintable(failure));
    press(Qt::Key_Return);
    QTRY_COMPARE(openedUrls.size(), opened + 1);
    QVERIFY2(tabTo("pushButtonBack"), qPrintable(failure));
    // Space on Back closes the account page and returns the focus to the connect button.
    press(Qt::Key_Space);
    QTRY_VERIFY(!account->isVisible());
    QCOMPARE(focused()->objectName(), QStringLiteral("pushButtonChangeConnectionState"));
}

void TestKeyboard::signOut()
{
    // The menu button opens the settings, where the member signs out.
    QVERIFY2(tabTo("pushButtonMenu"), qPrintable(failure));
    press(Qt::Key_Return);
    auto *settings = window->findChild<SettingsWindow *>();
    QTRY_VERIFY(settings->isVisible());
    QVERIFY2(tabTo("pushButtonLogOut"), qPrintable(failure));
    press(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(currentPage(*window), QStringLiteral("pageLogin"), 10000);
    // Tabbing back to the email field shows the login page's focus chain works again after
    // sign-out.
    QVERIFY2(tabTo("lineEditEmail"), qPrintable(failure));
}

// Widgets need a full QApplication, unlike the GUI-less main of the ICMP test.
QTEST_MAIN(TestKeyboard)
#include "TestKeyboard.moc"
