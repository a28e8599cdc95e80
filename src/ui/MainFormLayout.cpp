/*
 * Builds the home page by hand at fixed pixel positions on a 411 by 914 surface. buildForm makes
 * the background frames and the status frame, then calls the other builders in turn; each places
 * its widgets inside frameConnectionStatus or the form and stores them in MainForm's members. The
 * builders only create, style and connect widgets; what those widgets show is set later by the
 * connection slots. Widgets that share a rectangle, such as the animation and its button or the
 * header and the retry button, stack by creation order, with the later one on top. buildCards must
 * run before followSession, which connects the retry button it makes.
 */
#include "ui/MainForm.h"

#include "servers/RecomendedServerItem.h"
#include "servers/ServersWindow.h"
#include "ui/ConnectionAnimation.h"
#include "ui/HomePageKit.h"
#include "ui/PageRouter.h"
#include "widgets/Accessibility.h"
#include "widgets/CaptionFit.h"
#include "widgets/NavigationBar.h"
#include "widgets/ScreenPixmap.h"
#include "widgets/Theme.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

// The home page's widgets, at the positions the page has always had.

using namespace HomePageKit;

namespace {

// Built once at static initialisation from the theme's accent name, and used to tint the rate and
// kill switch icons.
const QColor accent = QColor(QLatin1String(Theme::accent));
// One object name per recommended card, by index; buildCards reads exactly three.
const char *const cardNames[] = {"widgetRecomendedLocation_1", "widgetRecomendedLocation_2",
                                 "widgetRecomendedLocation_3"};

} // namespace

void MainForm::buildForm()
{
    frameBackgroundGradient = new QFrame(this);
    frameBackgroundGradient->setObjectName(QStringLiteral("frameBackgroundGradient"));
    frameBackgroundGradient->setGeometry(0, 0, 411, 914);
    frameBackgroundGradientConnected = new QFrame(this);
    frameBackgroundGradientConnected->setObjectName(
        QStringLiteral("frameBackgroundGradientConnected"));
    frameBackgroundGradientConnected->setGeometry(0, 0, 411, 914);
    // Mouse events pass through this frame, so laying it over the plain background never blocks
    // the widgets beneath.
    frameBackgroundGradientConnected->setAttribute(Qt::WA_TransparentForMouseEvents);
    frameConnectionStatus = new QFrame(this);
    frameConnectionStatus->setObjectName(QStringLiteral("frameConnectionStatus"));
    // The status frame stops at 806 of the 914 pixels, leaving the bottom 108 uncovered by it.
    frameConnectionStatus->setGeometry(0, 0, 411, 806);
    frameConnectionStatus->setStyleSheet(
        QStringLiteral("#frameConnectionStatus { background: transparent; border: 0; }"));

    auto *menuButton = makeButton(frameConnectionStatus, "pushButtonMenu", QRect(20, 36, 40, 40),
                                  transparentButton);
    menuButton->setIcon(QIcon(QStringLiteral(":/images/buttons/profile.png")));
    menuButton->setIconSize(QSize(26, 26));
    connect(menuButton, &QPushButton::clicked, this, &MainForm::on_pushButtonMenu_clicked);
    auto *logo = makeLabel(frameConnectionStatus, "labelAppLogo", QRect(130, 36, 151, 40));
    logo->setPixmap(
        ScreenPixmap::fromResource(QStringLiteral(":/images/appIcon.png"), logo->size()));
    logo->setAlignment(Qt::AlignCenter);
    Accessibility::hide(logo);

    // Each builder below adds to frameConnectionStatus, which must exist first; buildMenu and
    // buildNavigation add to the form itself, made after the status frame and so lying above it.
    buildStatusArea();
    buildRateCards();
    buildKillSwitchRow();
    buildCards();
    buildMenu();
    buildNavigation();
}

void MainForm::buildStatusArea()
{
    // The pill runs from 160 to 252, centred on the 411-wide page; its icon and text are left at x
    // 0 here.
    labelStatusPill = makeLabel(frameConnectionStatus, "labelStatusPill", QRect(160, 88, 92, 30));
    labelStatusPillIcon =
        makeLabel(frameConnectionStatus, "labelStatusPillIcon", QRect(0, 96, 13, 13));
    labelStatusPillText =
        makeLabel(frameConnectionStatus, "labelStatusPillText", QRect(0, 88, 60, 30));
    labelStatusPillText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont pillFont = labelStatusPillText->font();
    pillFont.setPixelSize(12);
    pillFont.setWeight(QFont::Medium);
    labelStatusPillText->setFont(pillFont);
    labelStatusPillText->setText(QStringLiteral("Connection not secure"));

    // The animation and the transparent button share the 246-pixel square at 82, 124, centred on
    // the page (82 + 246 + 83 = 411). The button, made later, lies on top and takes every click.
    widgetConnectionAnimation = new ConnectionAnimation(frameConnectionStatus);
    widgetConnectionAnimation->setObjectName(QStringLiteral("widgetConnectionAnimation"));
    widgetConnectionAnimation->setGeometry(82, 124, 246, 246);
    pushButtonChangeConnectionState =
        makeButton(frameConnectionStatus, "pushButtonChangeConnectionState",
                   QRect(82, 124, 246, 246), transparentButton);
    connect(pushButtonChangeConnectionState, &QPushButton::clicked, this,
            &MainForm::on_pushButtonChangeConnectionState_clicked);
    // The connect button answers Ctrl+Return from anywhere on the home page.
    auto *connectShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // animateClick shows the press and emits clicked, so the shortcut runs the same slot as a
    // mouse click.
    connect(connectShortcut, &QShortcut::activated, this,
            [this] { pushButtonChangeConnectionState->animateClick(); });
    // Ctrl+F opens the servers page at its search box.
    auto *findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        on_pushButtonExploreLocations_clicked();
        // The search box is focused after the servers key's slot has run, so it ends up holding
        // the keyboard.
        router->serversPage()->focusSearch();
    });
    Accessibility::hide(widgetConnectionAnimation);
    Accessibility::hide(labelStatusPillIcon);

    pushButtonInfoState = makeButton(frameConnectionStatus, "pushButtonInfoState",
                                     QRect(80, 372, 251, 22), transparentButton);
    // The state in words: read, never pressed.
    pushButtonInfoState->setFocusPolicy(Qt::NoFocus);
    // The info, time and server name rows stack with no gap, each starting where the one above
    // ends: 372 + 22 = 394, and 394 + 24 = 418.
    labelConnectionTime =
        makeLabel(frameConnectionStatus, "labelConnectionTime", QRect(80, 394, 251, 24),
                  QStringLiteral("background: transparent; border: 0; color: %1; font-size: 18px;")
                      .arg(QLatin1String(Theme::primaryText)));
    labelConnectionTime->setAlignment(Qt::AlignCenter);
    labelServerName =
        makeLabel(frameConnectionStatus, "labelServerName", QRect(24, 418, 363, 22),
                  QStringLiteral("background: transparent; border: 0; color: %1; font-size: 14px;")
                      .arg(QLatin1String(Theme::secondaryText)));
    labelServerName->setAlignment(Qt::AlignCenter);
    // In the place of the connection time, which only a connected tunnel shows.
    labelTunnelProblem = makeLabel(
        frameConnectionStatus, "labelTunnelProblem", QRect(24, 394, 363, 24),
        QStringLiteral("background: transparent; border: 0; color: #B71C1C; font-size: 11px;"));
    labelTunnelProblem->setAlignment(Qt::AlignCenter);
    // Word wrap keeps a long message within the 363-pixel width instead of running past the page.
    labelTunnelProblem->setWordWrap(true);
    labelTunnelProblem->hide();
}

void MainForm::buildRateCards()
{
    const QString cardStyle =
        QStringLiteral("background: white; border: 1px solid rgba(0,0,0,34); border-radius: 18px;");
    // One rate card; kind picks the icon and decides which member fields receive its three labels.
    struct Card {
        int x;
        const char *icon;
        const char *title;
        const char *value;
        int kind;
    };
    // The cards sit at x 24 and 213, each 174 wide: 24 + 174 = 198 leaves a 15-pixel gap, and 213
    // + 174 = 387, so together they span the same 24 to 387 as the rows above.
    const Card rateCards[] = {
        {24, "labelDownloadIcon", "labelDownloadTitle", "labelDownloadSpeed", DownloadIcon},
        {213, "labelUploadIcon", "labelUploadTitle", "labelUploadSpeed", UploadIcon}};
    for (const Card &card : rateCards) {
        auto *frame = new QFrame(frameConnectionStatus);
        frame->setGeometry(card.x, 446, 174, 54);
        frame->setStyleSheet(cardStyle);
        QLabel *icon = makeLabel(frame, card.icon, QRect(14, 20, 14, 14));
        icon->setPixmap(homeIcon(card.kind, accent, 14));
        QLabel *title = makeLabel(
            frame, card.title, QRect(36, 8, 130, 16),
            QStringLiteral("background: transparent; border: 0; color: %1; font-size: 10px;")
                .arg(QLatin1String(Theme::secondaryText)));
        QLabel *value = makeLabel(
            frame, card.value, QRect(36, 24, 130, 22),
            QStringLiteral("background: transparent; border: 0; color: %1; font-size: 15px;")
                .arg(QLatin1String(Theme::primaryText)));
        // Any kind other than DownloadIcon fills the upload members.
        if (card.kind == DownloadIcon) {
            labelDownloadIcon = icon;
            labelDownloadTitle = title;
            labelDownloadSpeed = value;
        } else {
            labelUploadIcon = icon;
            labelUploadTitle = title;
            labelUploadSpeed = value;
        }
    }
    // labelSpeed and labelWhiteLogo take the full 363 by 54 rectangle of both cards; made after
    // the cards, they lie above them.
    labelSpeed = makeLabel(frameConnectionStatus, "labelSpeed", QRect(24, 446, 363, 54));
    labelWhiteLogo = makeLabel(frameConnectionStatus, "labelWhiteLogo", QRect(24, 446, 363, 54));
    // The logo pixmap is sized 363 by 40, shorter than the 54-pixel label it sits in.
    labelWhiteLogo->setPixmap(
        ScreenPixmap::fromResource(QStringLiteral(":/images/whiteLogo.png"), QSize(363, 40)));
}

void MainForm::buildKillSwitchRow()
{
    auto *frame = new QFrame(frameConnectionStatus);
    frame->setObjectName(QStringLiteral("frameKillSwitch"));
    // The row starts at 506, six pixels under the rate cards (446 + 54 = 500). Its 24-pixel radius
    // is half its 48-pixel height, which rounds both ends fully.
    frame->setGeometry(24, 506, 363, 48);
    frame->setStyleSheet(QStringLiteral("#frameKillSwitch { background: white; border: 1px solid "
                                        "rgba(0,0,0,34); border-radius: 24px; }"));
    QLabel *icon = makeLabel(frame, "labelKillSwitchIcon", QRect(14, 12, 24, 24));
    icon->setPixmap(homeIcon(ShieldIcon, accent, 24));
    labelKillSwitchText = makeLabel(frame, "labelKillSwitchText", QRect(48, 6, 240, 20));
    labelKillSwitchText->setText(QStringLiteral("Internet Kill Switch"));
    // The fitting is applied after the text is set.
    fitKillSwitchText();
    labelKillSwitchCaption =
        makeLabel(frame, "labelKillSwitchCaption", QRect(48, 26, 240, 16),
                  QStringLiteral("background: transparent; border: 0; color: %1; font-size: 10px;")
                      .arg(QLatin1String(Theme::secondaryText)));
    // The switch at 303, 44 wide, ends at 347, 16 pixels inside the row's right edge at 363.
    pushButtonKillSwitch =
        makeButton(frame, "pushButtonKillSwitch", QRect(303, 12, 44, 24), transparentButton);
    pushButtonKillSwitch->setIconSize(QSize(40, 23));
    Accessibility::makeSwitch(pushButtonKillSwitch);
    Accessibility::hide(icon);
    connect(pushButtonKillSwitch, &QPushButton::clicked, this,
            &MainForm::on_pushButtonKillSwitch_clicked);
}

void MainForm::fitKillSwitchText()
{
    // The style carries no font size; CaptionFit is given 14px, 13px and 12px, largest first, as
    // the sizes to choose from.
    CaptionFit::fitTextSize(labelKillSwitchText,
                            QStringLiteral("background: transparent; border: 0; color: %1;")
                                .arg(QLatin1String(Theme::primaryText)),
                            {"14px", "13px", "12px"});
}

void MainForm::buildCards()
{
    // The header at 558, 16 high, ends four pixels above the first card at 578.
    labelRecomendedLocaions =
        makeLabel(frameConnectionStatus, "labelRecomendedLocaions", QRect(28, 558, 355, 16),
                  QStringLiteral("background: transparent; border: 0; color: %1; font-size: 11px;")
                      .arg(QLatin1String(Theme::accentText)));
    // The retry button copies the header's geometry so that showFavouritesUnavailable can swap the
    // two in one place; it starts hidden.
    pushButtonRetryFavourites = makeButton(
        frameConnectionStatus, "pushButtonRetryFavourites", labelRecomendedLocaions->geometry(),
        QStringLiteral("text-align: left; border: 0; background: transparent; color: %1; "
                       "font-size: 11px; text-decoration: underline;")
            .arg(QLatin1String(Theme::errorText)));
    pushButtonRetryFavourites->hide();
    for (int index = 0; index < 3; ++index) {
        cards[index] = new RecomendedServerItem(frameConnectionStatus);
        cards[index]->setObjectName(QLatin1String(cardNames[index]));
        // Cards are 75 pixels apart, at 578, 653 and 728.
        cards[index]->move(24, 578 + 75 * index);
        cards[index]->hide();
        // The card's second argument is dropped; choosing a card selects the location but never
        // asks to connect.
        connect(cards[index], &RecomendedServerItem::setCurrent, this,
                [this](int id, bool) { setCurrentServer(id); });
        connect(cards[index], &RecomendedServerItem::favoriteToggled, this,
                &MainForm::onRecommendedFavoriteToggled);
    }
}

void MainForm::buildMenu()
{
    // pushButtonGoToStatus and frameMenu both start at x 411, just past the page's right edge. The
    // frame, made after the button, lies above it.
    pushButtonGoToStatus =
        makeButton(this, "pushButtonGoToStatus", QRect(411, 0, 411, 914), transparentButton);
    connect(pushButtonGoToStatus, &QPushButton::clicked, this,
            &MainForm::on_pushButtonGoToStatus_clicked);
    Accessibility::hide(pushButtonGoToStatus);
    frameMenu = new QFrame(this);
    frameMenu->setObjectName(QStringLiteral("frameMenu"));
    frameMenu->setGeometry(411, 0, 371, 914);
    frameMenu->setStyleSheet(QStringLiteral("#frameMenu { background: white; border: 0; }"));
    const QString entry =
        QStringLiteral(
            "text-align: left; border: 0; background: transparent; color: %1; font-size: 15px;")
            .arg(QLatin1String(Theme::primaryText));
    auto *close = makeButton(frameMenu, "pushButtonCloseMenu", QRect(315, 30, 40, 40), entry);
    pushButtonCloseMenu = close;
    close->setText(QStringLiteral("✕"));
    connect(close, &QPushButton::clicked, this, &MainForm::on_pushButtonCloseMenu_clicked);
    makeLabel(frameMenu, "labelAppName", QRect(24, 110, 300, 30))
        ->setText(QStringLiteral("Corvane"));
    makeLabel(frameMenu, "labelAppTitle", QRect(24, 140, 300, 20))->hide();
    makeLabel(frameMenu, "labelAppVersion", QRect(24, 860, 300, 20))
        ->setText(QStringLiteral("Version 1.0.0"));
    pushButtonSettings =
        makeButton(frameMenu, "pushButtonSettings", QRect(24, 200, 300, 44), entry);
    pushButtonTerms = makeButton(frameMenu, "pushButtonTerms", QRect(24, 250, 300, 44), entry);
    pushButtonPrivacy = makeButton(frameMenu, "pushButtonPrivacy", QRect(24, 300, 300, 44), entry);
    pushButtonSupport = makeButton(frameMenu, "pushButtonSupport", QRect(24, 350, 300, 44), entry);
    pushButtonLogOut = makeButton(frameMenu, "pushButtonLogOut", QRect(24, 400, 300, 44), entry);
    connect(pushButtonSettings, &QPushButton::clicked, this,
            &MainForm::on_pushButtonSettings_clicked);
    connect(pushButtonTerms, &QPushButton::clicked, this, &MainForm::on_pushButtonTerms_clicked);
    connect(pushButtonPrivacy, &QPushButton::clicked, this,
            &MainForm::on_pushButtonPrivacy_clicked);
    connect(pushButtonSupport, &QPushButton::clicked, this,
            &MainForm::on_pushButtonSupport_clicked);
    connect(pushButtonLogOut, &QPushButton::clicked, this, &MainForm::on_pushButtonLogOut_clicked);
    // Closed until opened (showMenu).
    pushButtonGoToStatus->hide();
    frameMenu->hide();
}

void MainForm::buildNavigation()
{
    // The bar is drawn with Home as its item, and three transparent keys are laid over its item
    // areas to take the clicks.
    NavigationBar::build(this, NavigationBar::Home);
    auto *servers = makeButton(this, "pushButtonExploreLocations",
                               NavigationBar::itemArea(NavigationBar::Servers), transparentButton);
    auto *account = makeButton(this, "pushButtonAccountNav",
                               NavigationBar::itemArea(NavigationBar::Account), transparentButton);
    auto *settings =
        makeButton(this, "pushButtonSettingsNav", NavigationBar::itemArea(NavigationBar::Settings),
                   transparentButton);
    for (QWidget *key : {servers, account, settings})
        NavigationBar::pin(key);
    connect(servers, &QPushButton::clicked, this, &MainForm::on_pushButtonExploreLocations_clicked);
    connect(account, &QPushButton::clicked, this, &MainForm::on_pushButtonAccountNav_clicked);
    connect(settings, &QPushButton::clicked, this, &MainForm::on_pushButtonSettingsNav_clicked);
}
