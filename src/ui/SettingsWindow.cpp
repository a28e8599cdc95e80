/*
 * Builds the settings page in two layers and keeps its switches in step with stored settings.
 * buildSwitchList makes a scroll area holding every switch row, a profile menu, a language label
 * and the sign-out button, and the constructor then hides that area. buildVisiblePage lays out
 * positioned cards over it and moves the sign-out button and five switch rows onto the page.
 * Switch state lives in switchStates, indexed by AppSettings::Switch. toggle repaints a row,
 * toggleAndStore also saves it, and the kill switch and local network rows only emit requests
 * until showKillSwitch or showLocalNetwork reports back. setLanguageManager must come before
 * translate, which fills every text through the manager.
 */
#include "ui/SettingsWindow.h"

#include "network/Deployment.h"
#include "storage/CredentialVault.h"
#include "storage/DiagnosticLog.h"
#include "widgets/Accessibility.h"
#include "widgets/CaptionFit.h"
#include "widgets/IconPainter.h"
#include "widgets/NavigationBar.h"
#include "widgets/PageChrome.h"
#include "widgets/ScreenPixmap.h"
#include "widgets/Theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSysInfo>
#include <QUrl>
#include <QVBoxLayout>

#include <iterator>

namespace {

// Section headers in spaced capitals; translate upper-cases whatever text the manager returns for
// them.
QString headerStyle()
{
    return QStringLiteral("background: transparent; border: 0; color: %1; font-family: Roboto; "
                          "font-size: 11px; font-weight: 500; letter-spacing: 2.2px;")
        .arg(QLatin1String(Theme::accentText));
}
QString subtitleStyle()
{
    return QStringLiteral("background: transparent; border: 0; color: %1; font-family: Roboto; "
                          "font-size: 12px;")
        .arg(QLatin1String(Theme::secondaryText));
}
// %1 becomes the frame's object name. The ID selector keeps the white fill, border and radius on
// the card itself instead of cascading to every child widget.
const char cardStyle[] =
    "#%1 { background: white; border: 1px solid rgba(0,0,0,34); border-radius: 22px; }";
// %1 is the primary text colour, used both for the shown text and for the selected item in the
// popup.
QString comboStyle()
{
    return QStringLiteral(
               "QComboBox { border: none; background: transparent; color: %1; font-size: 15px; }"
               "QComboBox::drop-down { border: none; width: 24px; }"
               "QComboBox::down-arrow { image: url(:/images/buttons/downarrow.png); width: 16px; "
               "height: "
               "16px; }"
               "QComboBox QAbstractItemView { border: none; outline: 0; "
               "selection-background-color: #F0F3F7; "
               "selection-color: %1; }"
               "QComboBox QAbstractItemView::item { min-height: 34px; }")
        .arg(QLatin1String(Theme::primaryText));
}

// The label is a child of parent, so Qt deletes it with the page; the geometry is absolute, not
// managed by a layout.
QLabel *textLabel(QWidget *parent, const QRect &rect, const QString &style,
                  const QString &text = QString())
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(rect);
    label->setStyleSheet(style);
    return label;
}

// The object name is set before the style sheet so that the #name selector built from the same
// name matches this frame.
QFrame *card(QWidget *page, const char *name, const QRect &rect)
{
    auto *frame = new QFrame(page);
    frame->setObjectName(QLatin1String(name));
    frame->setGeometry(rect);
    frame->setStyleSheet(QString::fromLatin1(cardStyle).arg(QLatin1String(name)));
    return frame;
}

// Maps a stored language to its position in the combo box, which follows the order items are added
// in buildVisiblePage: French 1, Spanish 2, and English or any other value 0.
// on_comboBoxLanguage_currentIndexChanged does the reverse.
int comboIndexFor(int language)
{
    if (language == Translation::French)
        return 1;
    if (language == Translation::Spanish)
        return 2;
    return 0;
}

} // namespace

// Each entry holds the key, the name used for object names, and the translation keys for title and
// description. The order here is the order of rows in the hidden list.
SettingsWindow::SettingsWindow(QWidget *parent)
    : NavigablePage(parent)
    , switchRows(
          {{AppSettings::AutoConnect, "AutoConnect", "settings.autoconnect",
            "settings.autoconnect.description.PC"},
           {AppSettings::CrashReports, "CrashReports", "settings.telemetry",
            "settings.telemetry.description"},
           {AppSettings::Analytics, "Analytics", "settings.analytics",
            "settings.analytics.description"},
           {AppSettings::TrayIcon, "TrayIcon", "settings.trayicon",
            "settings.trayicon.description"},
           {AppSettings::Notifications, "Notifications", "settings.notifications",
            "settings.notifications.description"},
           {AppSettings::SetDNS, "SetDNS", "settings.setDns", "settings.setDns.description"},
           {AppSettings::Startup, "Startup", "settings.startup", "settings.startup.description"},
           {AppSettings::KillSwitch, "KillSwitch", "settings.killswitch",
            "settings.killswitch.description.desktop"},
           {AppSettings::LocalNetwork, "LocalNetwork", "settings.localNetwork",
            "settings.localNetwork.description"}})
{
    // Must run first: it creates the switch rows and pushButtonLogOut, which buildVisiblePage and
    // buildSwitchesCard then reparent and style.
    buildSwitchList();
    PageChrome::build(this, QStringLiteral("Settings"));
    buildVisiblePage();
    // The rows left in the hidden list still exist and are wired; only the ones moved onto the
    // switches card are seen.
    scrollArea->hide();
    NavigationBar::build(this, NavigationBar::Settings);
    // Siblings created later stack above earlier ones, so the version label is raised again after
    // the navigation bar is built.
    versionLabel->raise();
    // Home just closes this page; Servers and Account are left to whoever listens for the
    // requests.
    setNavigationZones({{NavigationBar::Home, [this] { close(); }},
                        {NavigationBar::Servers, [this] { emit requestOpenServers(); }},
                        {NavigationBar::Account, [this] { emit requestOpenAccount(); }}});
}

QString SettingsWindow::applicationVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    // Falls back to a fixed version string when the application never set one.
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

// Every visible widget sits in one column 363 pixels wide at x = 24, placed by absolute
// coordinates rather than layouts.
void SettingsWindow::buildVisiblePage()
{
    languageHeader =
        textLabel(this, QRect(24, 98, 363, 16), headerStyle(), QStringLiteral("LANGUAGE"));
    languageSubtitle = textLabel(this, QRect(24, 120, 363, 16), subtitleStyle(),
                                 QStringLiteral("Choose the app language"));
    QFrame *languageCard = card(this, "frameLanguageCard", QRect(24, 150, 363, 58));
    comboBoxLanguage = new QComboBox(languageCard);
    comboBoxLanguage->setObjectName(QStringLiteral("comboBoxLanguage"));
    comboBoxLanguage->setGeometry(18, 9, 327, 40);
    comboBoxLanguage->setStyleSheet(comboStyle());
    // Adding the first item moves the current index from -1 to 0; signals are blocked so that
    // change is never taken as a choice.
    comboBoxLanguage->blockSignals(true);
    comboBoxLanguage->addItems(
        {QStringLiteral("English"), QStringLiteral("French"), QStringLiteral("Spanish")});
    comboBoxLanguage->blockSignals(false);
    comboBoxLanguage->setMaxVisibleItems(3);
    // Replacing the combo's default view with a plain QListView lets the ::item row height in
    // comboStyle take effect.
    auto *popup = new QListView(comboBoxLanguage);
    popup->setSpacing(0);
    popup->setMinimumWidth(327);
    comboBoxLanguage->setView(popup);
    // Connected only after the items exist, so the slot sees member choices and not the combo's
    // own setup.
    connect(comboBoxLanguage, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingsWindow::on_comboBoxLanguage_currentIndexChanged);

    supportHeader = textLabel(this, QRect(24, 236, 363, 16), headerStyle(),
                              QStringLiteral("SUPPORT & FEEDBACK"));
    supportSubtitle = textLabel(this, QRect(24, 258, 363, 16), subtitleStyle(),
                                QStringLiteral("Get help and support for any questions you have"));
    // The card is 174 high to hold three 58-pixel rows; the two separators below sit at the row
    // boundaries, 58 and 116.
    QFrame *supportCard = card(this, "frameSupportCard", QRect(24, 288, 363, 174));
    helpCenterRow = supportRow(supportCard, 0, IconPainter::Help, "HelpCenter");
    contactSupportRow = supportRow(supportCard, 58, IconPainter::Message, "ContactSupport");
    privacyRow = supportRow(supportCard, 116, IconPainter::Document, "Privacy");
    for (const int y : {58, 116}) {
        auto *line = new QFrame(supportCard);
        line->setGeometry(0, y, 363, 1);
        line->setStyleSheet(QStringLiteral("background: rgba(0,0,0,20); border: 0;"));
    }
    // Each support row holds exactly one QPushButton, the transparent one covering the whole row,
    // so findChild without a name finds it.
    connect(helpCenterRow->findChild<QPushButton *>(), &QPushButton::clicked, this,
            &SettingsWindow::openHelpCenter);
    connect(contactSupportRow->findChild<QPushButton *>(), &QPushButton::clicked, this,
            &SettingsWindow::contactSupport);
    connect(privacyRow->findChild<QPushButton *>(), &QPushButton::clicked, this,
            &SettingsWindow::openPrivacyPolicy);

    // The button was created inside the hidden list. Reparenting a widget hides it, hence the
    // explicit show().
    pushButtonLogOut->setParent(this);
    pushButtonLogOut->setGeometry(24, 490, 363, 52);
    pushButtonLogOut->setText(QStringLiteral("SIGN OUT"));
    pushButtonLogOut->setCursor(Qt::PointingHandCursor);
    pushButtonLogOut->setStyleSheet(
        QStringLiteral("background: #E90538; border: 0; border-radius: 26px; color: "
                       "white; font-size: 14px; font-weight: 500; letter-spacing: 1.4px;"));
    pushButtonLogOut->show();

    // The switches card starts at y 558, just below the sign-out button, which ends at 490 + 52 =
    // 542.
    buildSwitchesCard();

    versionLabel = new QLabel(this);
    versionLabel->setObjectName(QStringLiteral("labelAppVersion"));
    versionLabel->setGeometry(24, 780, 363, 18);
    versionLabel->setAlignment(Qt::AlignCenter);
    versionLabel->setStyleSheet(
        QStringLiteral("background: transparent; border: 0; color: %1; font-size: "
                       "11px; letter-spacing: 1.6px;")
            .arg(QLatin1String(Theme::secondaryText)));
    // Shown in English until translate rebuilds it with the translated prefix.
    versionLabel->setText(QStringLiteral("APP VERSION %1 - %2 VPN")
                              .arg(applicationVersion(), QStringLiteral("CORVANE")));
}

// The switches a desktop member needs every day, below the sign-out button; each row's
// description is its tooltip. The other switches stay in the hidden list.
void SettingsWindow::buildSwitchesCard()
{
    const AppSettings::Switch shown[] = {AppSettings::TrayIcon, AppSettings::Notifications,
                                         AppSettings::AutoConnect, AppSettings::Startup,
                                         AppSettings::LocalNetwork};
    // The five shown rows stack down the card as one column.
    constexpr int rowHeight = 40;
    // The last row says in a line of its own what it opens.
    constexpr int captionedRowHeight = 52;
    // With five rows the card is (5 - 1) × 40 + 52 = 212 high, spanning 558 to 770, just above the
    // version label at 780.
    QFrame *switchesCard =
        card(this, "frameSwitchesCard",
             QRect(24, 558, 363, (int(std::size(shown)) - 1) * rowHeight + captionedRowHeight));
    int y = 0;
    for (const AppSettings::Switch key : shown) {
        SwitchRow &switchRow = row(key);
        // Only LocalNetwork gets the taller row with its description visible under the title.
        const bool captioned = key == AppSettings::LocalNetwork;
        const int height = captioned ? captionedRowHeight : rowHeight;
        switchRow.title->setParent(switchesCard);
        // In the captioned row, the title takes 22 pixels from y + 7, and the caption below takes
        // 16 from y + 29, ending at y + 45 within the 52.
        switchRow.title->setGeometry(20, y + (captioned ? 7 : 0), 275, captioned ? 22 : rowHeight);
        switchRow.title->setStyleSheet(
            QStringLiteral(
                "QLabel { background: transparent; border: 0; color: %1; font-size: 14px; }"
                "QLabel:disabled { color: #A3ABB6; }")
                .arg(QLatin1String(Theme::primaryText)));
        switchRow.button->setParent(switchesCard);
        // Centres the 24-pixel switch vertically: 8 pixels down in a 40 row, 14 in a 52 row.
        switchRow.button->setGeometry(303, y + (height - 24) / 2, 44, 24);
        switchRow.button->setCursor(Qt::PointingHandCursor);
        switchRow.button->setStyleSheet(QStringLiteral("border: 0; background: transparent;"));
        // A separator at the top of every row except the first.
        if (y > 0) {
            auto *line = new QFrame(switchesCard);
            line->setGeometry(0, y, 363, 1);
            line->setStyleSheet(QStringLiteral("background: rgba(0,0,0,20); border: 0;"));
        }
        if (captioned) {
            switchRow.description->setParent(switchesCard);
            switchRow.description->setGeometry(20, y + 29, 275, 16);
            // The same text reaches the row's button as its accessible description in translate.
            Accessibility::hide(switchRow.description);
        }
        y += height;
    }
}

// Passes the caption's base style and the candidate sizes 12px, 11px and 10px to CaptionFit.
// translate calls this after every new caption text, since translations differ in length.
void SettingsWindow::fitLocalNetworkCaption()
{
    CaptionFit::fitTextSize(
        row(AppSettings::LocalNetwork).description,
        QStringLiteral("background: transparent; border: 0; color: %1;")
            .arg(QLatin1String(Theme::secondaryText)),
        {QStringLiteral("12px"), QStringLiteral("11px"), QStringLiteral("10px")});
}

// Builds one 58-pixel row: icon, title, chevron and a transparent button covering the whole row.
// The button is created last, so it stacks above the others and takes the clicks. The object names
// label<name> and pushButton<name> are what nameSupportRow looks up, so both must use the same
// name.
QWidget *SettingsWindow::supportRow(QWidget *supportCard, int y, int iconKind, const char *name)
{
    auto *row = new QWidget(supportCard);
    row->setObjectName(QStringLiteral("widget%1Row").arg(QLatin1String(name)));
    row->setGeometry(0, y, 363, 58);
    auto *icon = new QLabel(row);
    icon->setGeometry(20, 18, 22, 22);
    icon->setStyleSheet(QStringLiteral("background: transparent; border: 0;"));
    icon->setPixmap(IconPainter::paint(iconKind, QColor(QStringLiteral("#2A3342")), QSize(22, 22)));
    Accessibility::hide(icon);
    auto *title = new QLabel(row);
    title->setObjectName(QStringLiteral("label%1").arg(QLatin1String(name)));
    title->setGeometry(56, 0, 250, 58);
    title->setStyleSheet(
        QStringLiteral("background: transparent; border: 0; color: %1; font-size: 15px;")
            .arg(QLatin1String(Theme::primaryText)));
    auto *chevron = new QLabel(row);
    chevron->setGeometry(323, 19, 20, 20);
    chevron->setStyleSheet(QStringLiteral("background: transparent; border: 0;"));
    chevron->setPixmap(IconPainter::paint(IconPainter::ForwardChevron,
                                          QColor(QStringLiteral("#97A1AF")), QSize(20, 20)));
    Accessibility::hide(chevron);
    auto *button = new QPushButton(row);
    button->setObjectName(QStringLiteral("pushButton%1").arg(QLatin1String(name)));
    button->setGeometry(0, 0, 363, 58);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("border: 0; background: transparent;"));
    return row;
}

void SettingsWindow::buildSwitchList()
{
    // This whole list is hidden by the constructor, but its widgets are still created, loaded and
    // connected.
    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setGeometry(24, 100, 363, 680);
    auto *list = new QWidget;
    auto *layout = new QVBoxLayout(list);

    // At a fixed height of 40 only the header shows; on_pushButtonExpandProfileSubMenu_clicked
    // switches to 80 to uncover the manage-account button at y 40.
    widgetProfileSubMenu = new QWidget(list);
    widgetProfileSubMenu->setObjectName(QStringLiteral("widgetProfileSubMenu"));
    widgetProfileSubMenu->setFixedSize(330, 40);
    auto *profileIcon = new QLabel(widgetProfileSubMenu);
    profileIcon->setGeometry(0, 5, 30, 30);
    profileIcon->setPixmap(ScreenPixmap::fromResource(
        QStringLiteral(":/images/buttons/profile.png"), QSize(30, 30), Qt::IgnoreAspectRatio));
    labelProfile = new QLabel(widgetProfileSubMenu);
    labelProfile->setObjectName(QStringLiteral("labelProfile"));
    labelProfile->setGeometry(40, 0, 200, 40);
    labelExpandSymbol = new QLabel(widgetProfileSubMenu);
    labelExpandSymbol->setObjectName(QStringLiteral("labelExpandSymbol"));
    labelExpandSymbol->setGeometry(300, 10, 20, 20);
    labelExpandSymbol->setPixmap(ScreenPixmap::fromResource(
        QStringLiteral(":/images/buttons/downarrow.png"), QSize(20, 20), Qt::IgnoreAspectRatio));
    auto *expand = new QPushButton(widgetProfileSubMenu);
    expand->setObjectName(QStringLiteral("pushButtonExpandProfileSubMenu"));
    expand->setGeometry(0, 0, 330, 40);
    expand->setStyleSheet(QStringLiteral("border: 0; background: transparent;"));
    connect(expand, &QPushButton::clicked, this,
            &SettingsWindow::on_pushButtonExpandProfileSubMenu_clicked);
    pushButtonManageAccount = new QPushButton(widgetProfileSubMenu);
    pushButtonManageAccount->setObjectName(QStringLiteral("pushButtonManageAccount"));
    pushButtonManageAccount->setGeometry(40, 40, 290, 40);
    connect(pushButtonManageAccount, &QPushButton::clicked, this,
            &SettingsWindow::on_pushButtonManageAccount_clicked);
    auto *reset = new QPushButton(widgetProfileSubMenu);
    reset->setObjectName(QStringLiteral("pushButtonAppReset"));
    reset->setGeometry(40, 80, 290, 0);
    connect(reset, &QPushButton::clicked, this, &SettingsWindow::on_pushButtonAppReset_clicked);
    layout->addWidget(widgetProfileSubMenu);

    labelLanguage = new QLabel(list);
    labelLanguage->setObjectName(QStringLiteral("labelLanguage"));
    layout->addWidget(labelLanguage);

    using Handler = void (SettingsWindow::*)();
    // Maps each switch key to its click slot, so the loop below can wire every row from
    // switchRows.
    const QHash<int, Handler> handlers = {
        {AppSettings::AutoConnect, &SettingsWindow::on_pushButtonAutoConnect_clicked},
        {AppSettings::CrashReports, &SettingsWindow::on_pushButtonCrashReports_clicked},
        {AppSettings::Analytics, &SettingsWindow::on_pushButtonAnalytics_clicked},
        {AppSettings::TrayIcon, &SettingsWindow::on_pushButtonTrayIcon_clicked},
        {AppSettings::Notifications, &SettingsWindow::on_pushButtonNotifications_clicked},
        {AppSettings::SetDNS, &SettingsWindow::on_pushButtonSetDNS_clicked},
        {AppSettings::Startup, &SettingsWindow::on_pushButtonStartup_clicked},
        {AppSettings::KillSwitch, &SettingsWindow::on_pushButtonKillSwitch_clicked},
        {AppSettings::LocalNetwork, &SettingsWindow::on_pushButtonLocalNetwork_clicked}};
    for (SwitchRow &row : switchRows) {
        const QString name = QLatin1String(row.name);
        row.title = new QLabel(list);
        row.title->setObjectName(QStringLiteral("label") + name);
        row.description = new QLabel(list);
        row.description->setObjectName(QStringLiteral("label%1Description").arg(name));
        row.button = new QPushButton(list);
        row.button->setObjectName(QStringLiteral("pushButton") + name);
        // Every row starts with the off image; loadSettings later paints the stored state.
        row.button->setIconSize(QSize(40, 23));
        row.button->setIcon(QIcon(QStringLiteral(":/images/buttons/toggleOff.png")));
        Accessibility::makeSwitch(row.button);
        // handlers.value looks the slot up by the row's key.
        connect(row.button, &QPushButton::clicked, this, handlers.value(row.key));
        for (QWidget *widget :
             {static_cast<QWidget *>(row.title), static_cast<QWidget *>(row.description),
              static_cast<QWidget *>(row.button)})
            layout->addWidget(widget);
    }
    // Created inside the list, then taken onto the visible page by buildVisiblePage.
    pushButtonLogOut = new QPushButton(list);
    pushButtonLogOut->setObjectName(QStringLiteral("pushButtonLogOut"));
    connect(pushButtonLogOut, &QPushButton::clicked, this,
            &SettingsWindow::on_pushButtonLogOut_clicked);
    scrollArea->setWidget(list);
}

// Linear search over the rows. A key with no row gets the first row, AutoConnect.
SettingsWindow::SwitchRow &SettingsWindow::row(AppSettings::Switch key)
{
    for (SwitchRow &candidate : switchRows) {
        if (candidate.key == key)
            return candidate;
    }
    return switchRows.first();
}

void SettingsWindow::loadSettings()
{
    // The DNS row is hidden, although its state is still loaded below.
    for (QWidget *widget : {static_cast<QWidget *>(row(AppSettings::SetDNS).title),
                            static_cast<QWidget *>(row(AppSettings::SetDNS).description),
                            static_cast<QWidget *>(row(AppSettings::SetDNS).button)})
        widget->hide();
    for (SwitchRow &switchRow : switchRows) {
        // Stores the inverse of the saved state so that toggle flips it back and paints the icon
        // on the way. For example, a saved true is set false, and toggle makes it true with the On
        // image.
        switchStates[switchRow.key] = !AppSettings::switchState(switchRow.key);
        toggle(switchRow.key);
    }
    // Notifications can only be changed while the tray icon is on; on_pushButtonTrayIcon_clicked
    // keeps the same rule.
    const bool trayIcon = switchStates[AppSettings::TrayIcon];
    row(AppSettings::Notifications).title->setEnabled(trayIcon);
    row(AppSettings::Notifications).button->setEnabled(trayIcon);
}

// Flips the shown state, syncs the button's checked state and its On/Off image, and returns the
// new value. It does not save it; callers that need it stored use toggleAndStore or call
// AppSettings themselves.
bool SettingsWindow::toggle(AppSettings::Switch key)
{
    switchStates[key] = !switchStates[key];
    row(key).button->setChecked(switchStates[key]);
    row(key).button->setIcon(
        QIcon(QStringLiteral(":/images/buttons/toggle%1.png")
                  .arg(switchStates[key] ? QStringLiteral("On") : QStringLiteral("Off"))));
    return switchStates[key];
}

void SettingsWindow::toggleAndStore(AppSettings::Switch key)
{
    AppSettings::setSwitchState(key, toggle(key));
}

void SettingsWindow::on_pushButtonAutoConnect_clicked()
{
    toggleAndStore(AppSettings::AutoConnect);
}

void SettingsWindow::on_pushButtonCrashReports_clicked()
{
    toggleAndStore(AppSettings::CrashReports);
}

void SettingsWindow::on_pushButtonAnalytics_clicked()
{
    toggleAndStore(AppSettings::Analytics);
}

void SettingsWindow::on_pushButtonTrayIcon_clicked()
{
    // Toggled first, so the signal, the Notifications row and the stored value all follow the new
    // state.
    const bool on = toggle(AppSettings::TrayIcon);
    emit changeTrayIconState(on);
    row(AppSettings::Notifications).title->setEnabled(on);
    row(AppSettings::Notifications).button->setEnabled(on);
    AppSettings::setSwitchState(AppSettings::TrayIcon, on);
}

void SettingsWindow::on_pushButtonNotifications_clicked()
{
    toggleAndStore(AppSettings::Notifications);
}

void SettingsWindow::on_pushButtonSetDNS_clicked()
{
    toggleAndStore(AppSettings::SetDNS);
}

void SettingsWindow::on_pushButtonStartup_clicked()
{
    toggleAndStore(AppSettings::Startup);
}

// The row asks; it shows what the switch's owner then says.
void SettingsWindow::on_pushButtonKillSwitch_clicked()
{
    // Asks for the opposite of what is shown. The switch changes only when the owner answers
    // through showKillSwitch.
    emit killSwitchChanged(!switchStates[AppSettings::KillSwitch]);
}

void SettingsWindow::showKillSwitch(bool enabled)
{
    // Toggles only on a real difference, so repeating the same report changes nothing. Nothing is
    // stored from here.
    if (switchStates[AppSettings::KillSwitch] != enabled)
        toggle(AppSettings::KillSwitch);
}

void SettingsWindow::on_pushButtonLocalNetwork_clicked()
{
    // Same request-and-wait scheme as the kill switch, answered through showLocalNetwork.
    emit localNetworkChanged(!switchStates[AppSettings::LocalNetwork]);
}

void SettingsWindow::showLocalNetwork(bool allowed)
{
    if (switchStates[AppSettings::LocalNetwork] != allowed)
        toggle(AppSettings::LocalNetwork);
}

void SettingsWindow::on_pushButtonLogOut_clicked()
{
    emit logOut();
}

void SettingsWindow::on_pushButtonExpandProfileSubMenu_clicked()
{
    // A height of 40 means collapsed. Each click swaps between 40 and 80 and flips the arrow image
    // to match.
    const bool collapsed = widgetProfileSubMenu->height() == 40;
    labelExpandSymbol->setPixmap(
        ScreenPixmap::fromResource(collapsed ? QStringLiteral(":/images/buttons/uparrow.png")
                                             : QStringLiteral(":/images/buttons/downarrow.png"),
                                   QSize(20, 20), Qt::IgnoreAspectRatio));
    widgetProfileSubMenu->setFixedSize(330, collapsed ? 80 : 40);
}

void SettingsWindow::on_pushButtonManageAccount_clicked()
{
    // Opens the members' login page from Deployment in the system browser.
    QDesktopServices::openUrl(QUrl(Deployment::membersLoginUrl(), QUrl::TolerantMode));
}

void SettingsWindow::on_pushButtonAppReset_clicked()
{
    AppSettings::resetApplication();
    // Settings are reset before the application quits, so the next start begins from them.
    QApplication::quit();
}

// Connects both directions with the manager, then shows the stored language with signals blocked.
// This keeps the restore from being saved again or sent back as a change. The closing translate
// fills all texts for the first time.
void SettingsWindow::setLanguageManager(LanguageManager *manager)
{
    languageManager = manager;
    connect(manager, &LanguageManager::translate, this, &SettingsWindow::translate);
    connect(this, &SettingsWindow::languageChanged, manager, &LanguageManager::languageChanged);
    comboBoxLanguage->blockSignals(true);
    comboBoxLanguage->setCurrentIndex(
        comboIndexFor(AppSettings::value(AppSettings::Language).toInt()));
    comboBoxLanguage->blockSignals(false);
    translate();
}

void SettingsWindow::on_comboBoxLanguage_currentIndexChanged(int index)
{
    // The inverse of comboIndexFor: 1 French, 2 Spanish, anything else English.
    const Translation::Language language = index == 1   ? Translation::French
                                           : index == 2 ? Translation::Spanish
                                                        : Translation::English;
    AppSettings::setValue(AppSettings::Language, int(language));
    // With a manager set, it is told directly and languageChanged is not emitted; without one,
    // only listeners of the signal hear it.
    if (languageManager)
        languageManager->languageChanged(language);
    else
        emit languageChanged(language);
}

// Uses languageManager for every text, so it runs only after setLanguageManager has set one.
void SettingsWindow::translate()
{
    const auto tr = [this](const char *key) { return languageManager->text(QLatin1String(key)); };
    // The title label is looked up by name and set only if the page chrome made one.
    if (auto *title = findChild<QLabel *>(QStringLiteral("mobileSectionTitle")))
        title->setText(tr("settings.title"));
    languageHeader->setText(tr("settings.language.section").toUpper());
    supportHeader->setText(tr("settings.support.section").toUpper());
    languageSubtitle->setText(tr("settings.language.subtitle"));
    supportSubtitle->setText(tr("settings.support.subtitle"));
    nameSupportRow(helpCenterRow, "HelpCenter", tr("settings.helpCenter"));
    nameSupportRow(contactSupportRow, "ContactSupport", tr("settings.contactSupport"));
    nameSupportRow(privacyRow, "Privacy", tr("about.privacy"));
    // Rebuilds the text buildVisiblePage first set, now with the translated prefix in capitals.
    versionLabel->setText(QStringLiteral("%1 %2 - %3 VPN")
                              .arg(tr("settings.appVersion").toUpper(), applicationVersion(),
                                   QStringLiteral("CORVANE")));
    pushButtonLogOut->setText(tr("settings.signOut").toUpper());
    labelLanguage->setText(tr("settings.locale"));
    comboBoxLanguage->setAccessibleName(tr("settings.language.section"));
    labelProfile->setText(tr("settings.profile"));
    pushButtonManageAccount->setText(tr("settings.manageAccount"));
    // Every row, hidden or not, gets its texts. Tooltips, accessible name and accessible
    // description are all copied from the title and description just set.
    for (SwitchRow &switchRow : switchRows) {
        switchRow.title->setText(tr(switchRow.titleKey));
        switchRow.description->setText(tr(switchRow.descriptionKey));
        switchRow.title->setToolTip(switchRow.description->text());
        switchRow.button->setToolTip(switchRow.description->text());
        switchRow.button->setAccessibleName(switchRow.title->text());
        switchRow.button->setAccessibleDescription(switchRow.description->text());
    }
    // Runs after the new caption text is in place, so the size fits the current language.
    fitLocalNetworkCaption();
    PageChrome::translate(this, languageManager);
    NavigationBar::translate(this, languageManager);
}

void SettingsWindow::nameSupportRow(QWidget *supportRow, const char *name, const QString &text)
{
    // The names must match those supportRow gave the row's label and button.
    supportRow->findChild<QLabel *>(QStringLiteral("label%1").arg(QLatin1String(name)))
        ->setText(text);
    supportRow->findChild<QPushButton *>(QStringLiteral("pushButton%1").arg(QLatin1String(name)))
        ->setAccessibleName(text);
}

void SettingsWindow::openHelpCenter()
{
    // Help centre and privacy links are both built on the domain Deployment::brandDomain returns
    // and opened in the system browser.
    QDesktopServices::openUrl(QUrl(
        QStringLiteral("https://support.%1/").arg(Deployment::brandDomain()), QUrl::TolerantMode));
}

void SettingsWindow::openPrivacyPolicy()
{
    QDesktopServices::openUrl(QUrl(
        QStringLiteral("https://%1/privacy").arg(Deployment::brandDomain()), QUrl::TolerantMode));
}

// Builds a mailto link to the support address on the brand domain. The subject carries the
// version; the body carries the e-mail, the OS type and name, the version and the diagnostic log
// path in native separators. Subject and body are percent-encoded so that line breaks, spaces and
// & in them stay inside their query fields. An empty e-mail leaves that body line blank.
QUrl SettingsWindow::supportMailUrl(const QString &email)
{
    const QString version = applicationVersion();
    const QString device =
        QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::prettyProductName();
    const QString subject = QStringLiteral("Support request - %1").arg(version);
    const QString body =
        QStringLiteral("Account email: %1\nDevice: %2\nApp version: %3\nLog file: %4\n\n"
                       "----------------------------------------\n"
                       "Please describe your issue below:\n\n")
            .arg(email, device, version, QDir::toNativeSeparators(DiagnosticLog::filePath()));
    const QString link =
        QStringLiteral("mailto:support@%1?subject=%2&body=%3")
            .arg(Deployment::brandDomain(), QString::fromLatin1(QUrl::toPercentEncoding(subject)),
                 QString::fromLatin1(QUrl::toPercentEncoding(body)));
    return QUrl(link, QUrl::TolerantMode);
}

void SettingsWindow::contactSupport()
{
    QString email;
    const QByteArray target = AppSettings::value(AppSettings::CredentialTarget).toByteArray();
    // The account e-mail is read from the credential vault only when a credential target is
    // stored. The secret read with it is not used, and without a target the mail goes out with no
    // e-mail.
    if (!target.isEmpty()) {
        QString secret;
        CredentialVault::read(email, secret, target);
    }
    QDesktopServices::openUrl(supportMailUrl(email));
}
