/*
 * Qt Test cases for the settings page and the account page, each built inside a 411 by 914 host
 * widget. Before every test, init clears the stored settings, removes the startup entry, resets
 * the shared language manager to English and builds a fresh host and settings page; cleanup
 * deletes the host, and with it every page parented to it. Opening https and mailto URLs is routed
 * to an OpenedUrls recorder instead of the desktop, so tests compare the exact links and mails a
 * click produces. initTestCase sets the config and state folders under a temporary folder and
 * fixes the brand domain, once for the whole run.
 */
#include "app/Startup.h"
#include "i18n/LanguageManager.h"
#include "platform/StartupEntry.h"
#include "servers/ServersWindow.h"
#include "storage/AppSettings.h"
#include "storage/CredentialVault.h"
#include "ui/AccountWindow.h"
#include "ui/SettingsWindow.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

// Collects, in order, every URL handed to QDesktopServices for the schemes registered in
// initTestCase, so link tests can compare the whole list.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // The URL handler calls this slot by its name, "open", with one QUrl argument; renaming it
    // without updating initTestCase stops the recording.
    void open(const QUrl &url) { urls << url; }
};

// The settings and account pages under the offscreen platform, with a private settings folder
// and a private keyring (tests/helpers/with-private-keyring).
class TestSettingsWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void storedLanguageSelectsTheComboItem_data();
    void storedLanguageSelectsTheComboItem();
    void choosingFrenchSwitchesEveryPageAtOnce();
    void supportMailWithoutRememberedMember();
    void supportMailWithRememberedMember();
    void linksOnTheBrandDomain();
    void loadSettingsShowsEachSwitch();
    void trayOffDisablesNotifications();
    void dailySwitchesAreOnThePage_data();
    void dailySwitchesAreOnThePage();
    void switchHandlersWriteTheirSwitch_data();
    void switchHandlersWriteTheirSwitch();
    void killSwitchRowAsksItsOwner();
    void localNetworkRowSaysWhatItOpensAndAsksItsOwner_data();
    void localNetworkRowSaysWhatItOpensAndAsksItsOwner();
    void signOutButton();
    void settingsZones_data();
    void settingsZones();
    void accountPage();
    void accountZones_data();
    void accountZones();

private:
    // Tells whether a switch button's icon, rendered at 40 by 23, matches the toggle-on image
    // pixel for pixel.
    bool showsOn(const char *button) const;
    QString supportMailOf(const QUrl &url, const char *item) const;

    // Lives as long as the test object, so the config and state paths set from it stay valid for
    // every test.
    QTemporaryDir configHome;
    OpenedUrls opened;
    // Owns the page widgets; resetting it in cleanup deletes the settings page and any servers or
    // account page a test parented to it.
    std::unique_ptr<QWidget> host;
    // Owned by host, so it dangles between cleanup and the next init.
    SettingsWindow *settings = nullptr;
    // Shared by every test, which is why init puts it back to English.
    LanguageManager languages;
};

void TestSettingsWindow::initTestCase()
{
    initResourceTree();
    // The program's own font, in which captions are fitted.
    QVERIFY(installApplicationFont());
    // Points the settings files under the temporary folder, so the clear in init never touches the
    // user's own settings.
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    // The support mail test expects the log file at this folder plus /corvane/corvane.log.
    qputenv("XDG_STATE_HOME", (configHome.path() + "/state").toLocal8Bit());
    qputenv("CORVANE_BRAND_DOMAIN", "corvane.example");
    // Both schemes go to the same recorder, so mail and web links land in one ordered list.
    QDesktopServices::setUrlHandler("https", &opened, "open");
    QDesktopServices::setUrlHandler("mailto", &opened, "open");
}

void TestSettingsWindow::init()
{
    // Runs before the clear, so that a write the previous test left pending cannot reappear once
    // the settings are wiped.
    AppSettings::waitForWrites();
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Ostrel Limited", "Corvane").clear();
    // Starts every test with the startup switch off, whatever a previous test turned on.
    Platform::setStartupEntry(false);
    opened.urls.clear();
    // Some tests switch the shared manager to French, Spanish or German; this puts the next test
    // back on English.
    languages.languageChanged(Translation::English);
    host = std::make_unique<QWidget>();
    // The zone points and the sign-out button geometry below are worked out for this exact size.
    host->resize(411, 914);
    host->move(50, 50);
    // Parented to the host, so host.reset in cleanup is what deletes it.
    settings = new SettingsWindow(host.get());
    // Both widgets are shown, since the tests check isVisible, which needs the parent shown too.
    host->show();
    settings->show();
}

void TestSettingsWindow::cleanup()
{
    host.reset();
}

bool TestSettingsWindow::showsOn(const char *button) const
{
    // Rendered at the same 40 by 23 size as the button's icon, so the two images can be compared
    // directly.
    const QImage on = QIcon(":/images/buttons/toggleOn.png").pixmap(40, 23).toImage();
    return settings->findChild<QPushButton *>(button)->icon().pixmap(40, 23).toImage() == on;
}

QString TestSettingsWindow::supportMailOf(const QUrl &url, const char *item) const
{
    // FullyDecoded turns %0A back into real newlines, which the body comparison in the support
    // mail test relies on.
    return QUrlQuery(url).queryItemValue(item, QUrl::FullyDecoded);
}

void TestSettingsWindow::storedLanguageSelectsTheComboItem_data()
{
    // Stored language codes and the combo item each should select: 5 selects French, 3 selects
    // Spanish, and 7 and 0 fall back to English.
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("item");
    QTest::newRow("7 selects English") << 7 << "English";
    QTest::newRow("0") << 0 << "English";
    QTest::newRow("5") << 5 << "French";
    QTest::newRow("3") << 3 << "Spanish";
}

void TestSettingsWindow::storedLanguageSelectsTheComboItem()
{
    QFETCH(int, stored);
    AppSettings::setValue(AppSettings::Language, stored);
    settings->setLanguageManager(&languages);
    auto *combo = settings->findChild<QComboBox *>("comboBoxLanguage");
    // The combo holds exactly the three languages, in the order English, French, Spanish.
    QCOMPARE(combo->count(), 3);
    QTEST(combo->currentText(), "item");
    // Showing the English fallback for 7 leaves the stored 7 as it is; nothing is written back.
    QCOMPARE(AppSettings::value(AppSettings::Language).toInt(), stored);
}

void TestSettingsWindow::choosingFrenchSwitchesEveryPageAtOnce()
{
    settings->setLanguageManager(&languages);
    // A second page on the same manager, to show that one combo change retitles every page at
    // once; the host deletes it in cleanup.
    auto *servers = new ServersWindow(host.get());
    servers->setLanguageManager(&languages);
    QCOMPARE(settings->findChild<QLabel *>("mobileSectionTitle")->text(),
             QStringLiteral("Settings"));
    // Index 1 is French and is stored as 5; index 2 below is Spanish and is stored as 3.
    settings->findChild<QComboBox *>("comboBoxLanguage")->setCurrentIndex(1);
    QCOMPARE(AppSettings::value(AppSettings::Language).toInt(), 5);
    QCOMPARE(settings->findChild<QLabel *>("mobileSectionTitle")->text(),
             QStringLiteral("Paramètres"));
    QCOMPARE(servers->findChild<QLabel *>("mobileSectionTitle")->text(),
             QStringLiteral("Serveurs"));
    QCOMPARE(settings->findChild<QPushButton *>("pushButtonLogOut")->text(),
             QStringLiteral("SE DÉCONNECTER"));
    settings->findChild<QComboBox *>("comboBoxLanguage")->setCurrentIndex(2);
    QCOMPARE(AppSettings::value(AppSettings::Language).toInt(), 3);
    QCOMPARE(servers->findChild<QLabel *>("mobileNavHomeLabel")->text(), QStringLiteral("INICIO"));
}

void TestSettingsWindow::supportMailWithoutRememberedMember()
{
    settings->setLanguageManager(&languages);
    QTest::mouseClick(settings->findChild<QPushButton *>("pushButtonContactSupport"),
                      Qt::LeftButton);
    // A single click opens exactly one URL.
    QCOMPARE(opened.urls.size(), 1);
    const QUrl mail = opened.urls.first();
    QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
    // For a mailto URL the address is the path, built as support@ plus the brand domain.
    QCOMPARE(mail.path(), QStringLiteral("support@corvane.example"));
    QCOMPARE(supportMailOf(mail, "subject"), QStringLiteral("Support request - 1.0.0"));
    // The device line is the product type and the pretty product name joined by one space.
    const QString device = QSysInfo::productType() + ' ' + QSysInfo::prettyProductName();
    // With no remembered member, the account email line is left empty; the log path comes from the
    // state folder set in initTestCase.
    QCOMPARE(supportMailOf(mail, "body"),
             QStringLiteral("Account email: \nDevice: %1\nApp version: 1.0.0\nLog file: %2\n\n"
                            "----------------------------------------\n"
                            "Please describe your issue below:\n\n")
                 .arg(device, qEnvironmentVariable("XDG_STATE_HOME") + "/corvane/corvane.log"));
    // Once encoded, the newlines appear as %0A and never as raw line breaks.
    QVERIFY(mail.toString(QUrl::FullyEncoded).contains("%0A"));
    QVERIFY(!mail.toString(QUrl::FullyEncoded).contains('\n'));
}

void TestSettingsWindow::supportMailWithRememberedMember()
{
    // The keyring needs a session bus; without one the test stops here and names the helper that
    // provides it.
    QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
             "run through tests/helpers/with-private-keyring");
    const QString email = QStringLiteral("member+vpn@corvane.test");
    // The credential target doubles as the remembered member's email, and the vault entry is
    // written under it.
    AppSettings::setValue(AppSettings::CredentialTarget, email);
    QVERIFY(CredentialVault::write(
        email, "pw", AppSettings::value(AppSettings::CredentialTarget).toByteArray()));
    QTest::mouseClick(settings->findChild<QPushButton *>("pushButtonContactSupport"),
                      Qt::LeftButton);
    // Only the first body line is checked; it now carries the remembered email.
    QVERIFY(
        supportMailOf(opened.urls.first(), "body").startsWith("Account email: " + email + "\n"));
}

void TestSettingsWindow::linksOnTheBrandDomain()
{
    QTest::mouseClick(settings->findChild<QPushButton *>("pushButtonHelpCenter"), Qt::LeftButton);
    QTest::mouseClick(settings->findChild<QPushButton *>("pushButtonPrivacy"), Qt::LeftButton);
    // Called by its slot name, so the slot must keep exactly this name.
    QMetaObject::invokeMethod(settings, "on_pushButtonManageAccount_clicked");
    // The list order follows the order of the three actions above.
    QCOMPARE(opened.urls, QList<QUrl>({QUrl("https://support.corvane.example/"),
                                       QUrl("https://corvane.example/privacy"),
                                       QUrl("https://members.corvane.example/login")}));
}

// Stored switches on, the startup entry present, and the others left at their default of off.
void TestSettingsWindow::loadSettingsShowsEachSwitch()
{
    AppSettings::setSwitchState(AppSettings::AutoConnect, true);
    AppSettings::setSwitchState(AppSettings::KillSwitch, true);
    AppSettings::setSwitchState(AppSettings::TrayIcon, true);
    Platform::setStartupEntry(true);
    settings->loadSettings();
    QVERIFY(showsOn("pushButtonAutoConnect"));
    QVERIFY(showsOn("pushButtonKillSwitch"));
    QVERIFY(showsOn("pushButtonTrayIcon"));
    QVERIFY(showsOn("pushButtonStartup"));
    QVERIFY(!showsOn("pushButtonAnalytics"));
    QVERIFY(!showsOn("pushButtonCrashReports"));
    QVERIFY(!showsOn("pushButtonNotifications"));
    // Notifications are off but still enabled, because the tray icon is on.
    QVERIFY(settings->findChild<QPushButton *>("pushButtonNotifications")->isEnabled());
    // The DNS switch is hidden after loading.
    QVERIFY(settings->findChild<QPushButton *>("pushButtonSetDNS")->isHidden());
    // Loading writes nothing back.
    QCOMPARE(AppSettings::switchState(AppSettings::AutoConnect), true);
    QCOMPARE(AppSettings::switchState(AppSettings::Analytics), false);
}

// With defaults the tray is off, so the notifications button and its label start disabled; turning
// the tray on enables them and stores the switch.
void TestSettingsWindow::trayOffDisablesNotifications()
{
    settings->loadSettings();
    QVERIFY(!settings->findChild<QPushButton *>("pushButtonNotifications")->isEnabled());
    QVERIFY(!settings->findChild<QLabel *>("labelNotifications")->isEnabled());
    QSignalSpy tray(settings, &SettingsWindow::changeTrayIconState);
    QTest::mouseClick(settings->findChild<QPushButton *>("pushButtonTrayIcon"), Qt::LeftButton);
    QCOMPARE(tray.count(), 1);
    // The tray signal carries the new state, true.
    QCOMPARE(tray.first().at(0).toBool(), true);
    QVERIFY(settings->findChild<QPushButton *>("pushButtonNotifications")->isEnabled());
    QVERIFY(AppSettings::switchState(AppSettings::TrayIcon));
}

void TestSettingsWindow::dailySwitchesAreOnThePage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("title");
    // The name forms the object names label<name>, pushButton<name> and label<name>Description.
    QTest::newRow("tray icon") << "TrayIcon" << int(AppSettings::TrayIcon) << "Enable Tray Icon";
    QTest::newRow("notifications")
        << "Notifications" << int(AppSettings::Notifications) << "Allow Notifications";
    QTest::newRow("auto-connect") << "AutoConnect" << int(AppSettings::AutoConnect)
                                  << "Auto-Connect";
    QTest::newRow("start-up") << "Startup" << int(AppSettings::Startup) << "Launch at Startup";
}

// The switches a member turns every day are on the page, titled, explained in a tooltip and
// under the pointer where they show; a click there turns the stored switch.
void TestSettingsWindow::dailySwitchesAreOnThePage()
{
    QFETCH(QString, name);
    QFETCH(int, key);
    QFETCH(QString, title);
    const auto sw = AppSettings::Switch(key);
    // The tray is turned on only for the notifications row, since notifications are disabled while
    // the tray is off; the tray row itself starts off.
    AppSettings::setSwitchState(AppSettings::TrayIcon, sw == AppSettings::Notifications);
    settings->setLanguageManager(&languages);
    settings->loadSettings();
    auto *label = settings->findChild<QLabel *>("label" + name);
    auto *button = settings->findChild<QPushButton *>("pushButton" + name);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), title);
    QVERIFY(!button->toolTip().isEmpty());
    // The tooltip repeats the description label's text word for word.
    QCOMPARE(button->toolTip(),
             settings->findChild<QLabel *>("label" + name + "Description")->text());
    // The button's centre, in page coordinates, must hit the button itself, so no other widget
    // covers it.
    const QPoint centre = button->mapTo(settings, button->rect().center());
    QCOMPARE(settings->childAt(centre), button);
    const bool before = AppSettings::switchState(sw);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(AppSettings::switchState(sw), !before);
    // The icon follows the stored state after the click.
    QCOMPARE(showsOn(qPrintable("pushButton" + name)), !before);
}

void TestSettingsWindow::switchHandlersWriteTheirSwitch_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::newRow("auto-connect") << "pushButtonAutoConnect" << int(AppSettings::AutoConnect);
    QTest::newRow("crash reports") << "pushButtonCrashReports" << int(AppSettings::CrashReports);
    QTest::newRow("analytics") << "pushButtonAnalytics" << int(AppSettings::Analytics);
    QTest::newRow("notifications") << "pushButtonNotifications" << int(AppSettings::Notifications);
    QTest::newRow("DNS") << "pushButtonSetDNS" << int(AppSettings::SetDNS);
    // Each of these switches is written by its own handler and starts off after init.
    QTest::newRow("start-up") << "pushButtonStartup" << int(AppSettings::Startup);
}

void TestSettingsWindow::switchHandlersWriteTheirSwitch()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    const auto sw = AppSettings::Switch(key);
    // Loaded from the cleared settings, so every switch starts off and the first call turns it on.
    settings->loadSettings();
    QSignalSpy killSwitch(settings, &SettingsWindow::killSwitchChanged);
    for (const bool expected : {true, false}) {
        // Resolved by its name at run time, so each row needs a slot called on_<button>_clicked.
        QMetaObject::invokeMethod(settings, qPrintable("on_" + button + "_clicked"));
        QCOMPARE(AppSettings::switchState(sw), expected);
        QCOMPARE(showsOn(qPrintable(button)), expected);
        // For start-up, the autostart file exists only while the switch is on.
        if (sw == AppSettings::Startup)
            QCOMPARE(QFile::exists(Platform::autostartEntryPath()), expected);
    }
    // None of these handlers touches the kill switch.
    QCOMPARE(killSwitch.count(), 0);
}

void TestSettingsWindow::localNetworkRowSaysWhatItOpensAndAsksItsOwner_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("caption");
    // Title and one-line caption for the local network row in each language.
    QTest::newRow("English") << int(Translation::English) << "Allow Local Network"
                             << "Printers and home devices stay reachable";
    QTest::newRow("French") << int(Translation::French) << "Autoriser le réseau local"
                            << "Imprimantes et appareils locaux joignables";
    QTest::newRow("Spanish") << int(Translation::Spanish) << "Permitir la red local"
                             << "Impresoras y equipos locales accesibles";
}

// Off by default, on the page with its caption in one line that fits, above the version; the row
// asks the switch's owner and shows what it is told.
void TestSettingsWindow::localNetworkRowSaysWhatItOpensAndAsksItsOwner()
{
    QFETCH(int, language);
    QFETCH(QString, title);
    QFETCH(QString, caption);
    // The language is set before the manager is attached, so the page shows it from the start.
    languages.languageChanged(Translation::Language(language));
    settings->setLanguageManager(&languages);
    settings->loadSettings();
    auto *button = settings->findChild<QPushButton *>("pushButtonLocalNetwork");
    auto *captionLabel = settings->findChild<QLabel *>("labelLocalNetworkDescription");
    QCOMPARE(settings->findChild<QLabel *>("labelLocalNetwork")->text(), title);
    QCOMPARE(captionLabel->text(), caption);
    QCOMPARE(button->accessibleName(), title);
    QVERIFY(captionLabel->isVisible());
    // The caption fits on one line when its width in the label's font is no wider than the label;
    // on failure, the measured width is printed.
    QVERIFY2(captionLabel->fontMetrics().horizontalAdvance(caption) <= captionLabel->width(),
             qPrintable(QString::number(captionLabel->fontMetrics().horizontalAdvance(caption))));
    const QRect card = settings->findChild<QFrame *>("frameSwitchesCard")->geometry();
    // The switches card ends above the version label.
    QVERIFY(card.bottom() < settings->findChild<QLabel *>("labelAppVersion")->geometry().top());
    QVERIFY(!showsOn("pushButtonLocalNetwork"));

    QSignalSpy asked(settings, &SettingsWindow::localNetworkChanged);
    // A click only asks: the signal carries the wanted state, true, while the icon stays off.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.first().at(0).toBool(), true);
    QVERIFY(!showsOn("pushButtonLocalNetwork"));
    // Only this call from the switch's owner turns the icon on.
    settings->showLocalNetwork(true);
    QVERIFY(showsOn("pushButtonLocalNetwork"));
    // Clicking while it shows on asks for false.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(asked.last().at(0).toBool(), false);
}

// The kill switch has one owner: the row asks it, writes nothing, and shows what it is told.
void TestSettingsWindow::killSwitchRowAsksItsOwner()
{
    settings->loadSettings();
    QSignalSpy asked(settings, &SettingsWindow::killSwitchChanged);
    // The click asks for true but writes nothing and leaves the icon off until showKillSwitch is
    // called.
    QTest::mouseClick(settings->findChild<QPushButton *>("pushButtonKillSwitch"), Qt::LeftButton);
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.first().at(0).toBool(), true);
    QVERIFY(!showsOn("pushButtonKillSwitch"));
    QVERIFY(!AppSettings::switchState(AppSettings::KillSwitch));
    settings->showKillSwitch(true);
    QVERIFY(showsOn("pushButtonKillSwitch"));
    QTest::mouseClick(settings->findChild<QPushButton *>("pushButtonKillSwitch"), Qt::LeftButton);
    QCOMPARE(asked.last().at(0).toBool(), false);
}

void TestSettingsWindow::signOutButton()
{
    QSignalSpy logOut(settings, &SettingsWindow::logOut);
    auto *button = settings->findChild<QPushButton *>("pushButtonLogOut");
    // The button is 363 wide at x 24 in a 411-wide host, leaving 24 on each side, since 24 plus
    // 363 is 387 and 411 less 387 is 24.
    QCOMPARE(button->geometry(), QRect(24, 490, 363, 52));
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(logOut.count(), 1);
}

void TestSettingsWindow::settingsZones_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QString>("outcome");
    // Points in the page: (24, 814) is the first point that closes, while one pixel to the left,
    // (23, 814), drags; (340, 840) is the page's own Settings item and drags too.
    QTest::newRow("(24, 814) closes") << QPoint(24, 814) << "close";
    QTest::newRow("(23, 814) drags") << QPoint(23, 814) << "drag";
    QTest::newRow("(117, 814) servers") << QPoint(117, 814) << "servers";
    QTest::newRow("(201, 872) servers") << QPoint(201, 872) << "servers";
    QTest::newRow("(210, 814) account") << QPoint(210, 814) << "account";
    QTest::newRow("Settings item drags") << QPoint(340, 840) << "drag";
}

void TestSettingsWindow::settingsZones()
{
    QFETCH(QPoint, press);
    QFETCH(QString, outcome);
    QSignalSpy servers(settings, &SettingsWindow::requestOpenServers);
    QSignalSpy account(settings, &SettingsWindow::requestOpenAccount);
    const QPoint start = host->pos();
    // Press, move by (10, 20) with the left button held, then release at the press point; only a
    // drag leaves the host moved by that offset.
    QTest::mousePress(settings, Qt::LeftButton, Qt::NoModifier, press);
    // A move event carries no button of its own, but the left button is listed as held.
    QMouseEvent move(QEvent::MouseMove, press + QPoint(10, 20),
                     settings->mapToGlobal(press + QPoint(10, 20)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(settings, &move);
    QTest::mouseRelease(settings, Qt::LeftButton, Qt::NoModifier, press);
    QCOMPARE(settings->isVisible(), outcome != "close");
    QCOMPARE(servers.count(), outcome == "servers" ? 1 : 0);
    QCOMPARE(account.count(), outcome == "account" ? 1 : 0);
    // A drag moves the host by the same (10, 20); every other outcome leaves it where it was.
    QCOMPARE(host->pos(), outcome == "drag" ? start + QPoint(10, 20) : start);
}

void TestSettingsWindow::accountPage()
{
    // Placeholder page: its title says the page is being redesigned, and its button shows and
    // opens the members address exactly, with no trailing slash.
    auto *account = new AccountWindow(host.get());
    account->setLanguageManager(&languages);
    QCOMPARE(account->findChild<QLabel *>("labelAccountTitle")->text(),
             QStringLiteral("Account page is being redesigned"));
    auto *members = account->findChild<QPushButton *>("pushButtonMembers");
    QCOMPARE(members->text(), QStringLiteral("https://members.corvane.example"));
    QTest::mouseClick(members, Qt::LeftButton);
    QCOMPARE(opened.urls, QList<QUrl>{QUrl("https://members.corvane.example")});
    languages.languageChanged(Translation::Spanish);
    QCOMPARE(account->findChild<QLabel *>("mobileSectionTitle")->text(), QStringLiteral("Cuenta"));
    // In German the title label comes out empty.
    languages.languageChanged(Translation::German);
    QVERIFY(account->findChild<QLabel *>("labelAccountTitle")->text().isEmpty());
}

void TestSettingsWindow::accountZones_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QString>("outcome");
    // Home at (60, 840) closes, Servers and Settings ask for their pages, and the Account item at
    // (250, 840), the page itself, drags.
    QTest::newRow("Home closes") << QPoint(60, 840) << "close";
    QTest::newRow("Servers") << QPoint(150, 840) << "servers";
    QTest::newRow("Settings") << QPoint(340, 840) << "settings";
    QTest::newRow("its own Account item drags") << QPoint(250, 840) << "drag";
}

void TestSettingsWindow::accountZones()
{
    QFETCH(QPoint, press);
    QFETCH(QString, outcome);
    auto *account = new AccountWindow(host.get());
    // Created after the host was shown, so it must be shown explicitly before it can be visible.
    account->show();
    QSignalSpy servers(account, &AccountWindow::requestOpenServers);
    QSignalSpy settingsSpy(account, &AccountWindow::requestOpenSettings);
    const QPoint start = host->pos();
    QTest::mousePress(account, Qt::LeftButton, Qt::NoModifier, press);
    // The move here is (-5, 15), so a drag leaves the host at start plus (-5, 15).
    QMouseEvent move(QEvent::MouseMove, press + QPoint(-5, 15),
                     account->mapToGlobal(press + QPoint(-5, 15)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(account, &move);
    QTest::mouseRelease(account, Qt::LeftButton, Qt::NoModifier, press);
    QCOMPARE(account->isVisible(), outcome != "close");
    QCOMPARE(servers.count(), outcome == "servers" ? 1 : 0);
    QCOMPARE(settingsSpy.count(), outcome == "settings" ? 1 : 0);
    QCOMPARE(host->pos(), outcome == "drag" ? start + QPoint(-5, 15) : start);
}

// QTEST_MAIN builds a full application object, which the widgets need.
QTEST_MAIN(TestSettingsWindow)
#include "TestSettingsWindow.moc"
