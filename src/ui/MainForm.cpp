/*
 * The home page, built in code, shows a TunnelState from the session's ConnectionController and
 * hands the member's actions back to it. showConnection resets the status widgets and applies a
 * state whole. showTunnelState redraws only the pill, problem note, kill switch and location when
 * kind and cause stay the same. Both store the value in shown, which the rate slots, the
 * kill-switch click and translate read. A PageRouter keeps the servers, settings and account pages
 * over this one, and translate re-reads every text through the language manager.
 */
#include "ui/MainForm.h"

#include "controllers/ConnectionController.h"
#include "i18n/LanguageManager.h"
#include "network/Deployment.h"
#include "servers/RecomendedServerItem.h"
#include "servers/ServersWindow.h"
#include "session/Session.h"
#include "ui/AccountWindow.h"
#include "ui/ConnectionAnimation.h"
#include "ui/HomePageKit.h"
#include "ui/PageRouter.h"
#include "ui/SettingsWindow.h"
#include "ui/TunnelStatePresentation.h"
#include "widgets/NavigationBar.h"
#include "widgets/Theme.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsBlurEffect>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace {

namespace Presentation = TunnelStatePresentation;
using namespace HomePageKit;
using State = TunnelState::Kind;

} // namespace

// connection is initialised from currentSession, which is declared before it, so it is already set
// here.
MainForm::MainForm(Session *session, QWidget *parent)
    : QWidget(parent)
    , currentSession(session)
    , connection(currentSession->connection())
{
    setObjectName(QStringLiteral("MainForm"));
    resize(411, 914);
    buildForm();
    router = new PageRouter(currentSession, this, pushButtonChangeConnectionState);
    connect(router, &PageRouter::serverChosen, connection, &ConnectionController::chooseServer);
    connect(router, &PageRouter::favoritesEdited, this, &MainForm::favoritesServersChanged);
    connect(router, &PageRouter::changeTrayIconState, this, &MainForm::changeTrayIconState);
    connect(router, &PageRouter::logOutRequested, this, &MainForm::logOut);
    followSession();
    wirePageSignals();
    // The blur sits on the background frame and stays off until the menu opens.
    menuBlur = new QGraphicsBlurEffect(this);
    menuBlur->setBlurRadius(5);
    menuBlur->setEnabled(false);
    frameBackgroundGradient->setGraphicsEffect(menuBlur);
    // The last published state is shown at once, so the page does not stay at its defaults until
    // the next change.
    showConnection(connection->published());
}

// The clock ticks only while the page shows it.
void MainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    currentSession->setFiguresShown(true);
}

void MainForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    currentSession->setFiguresShown(false);
}

void MainForm::setLanguageManager(LanguageManager *manager)
{
    languageManager = manager;
    connect(manager, &LanguageManager::translate, this, &MainForm::translate);
    for (RecomendedServerItem *card : cards)
        card->setLanguageManager(manager);
    router->setLanguageManager(manager);
    // Translating at once fills every text; until a manager is set, text returns empty strings.
    translate();
}

QString MainForm::text(const char *key) const
{
    return languageManager ? languageManager->text(QLatin1String(key)) : QString();
}

void MainForm::resetView()
{
    showMenu(false);
    // Returning to the home view closes the menu, hides every routed page and brings this page to
    // the front.
    router->hideAll();
    raise();
}

void MainForm::showMenu(bool open)
{
    menuBlur->setEnabled(open);
    // 411 is the page width, so a closed menu and its backdrop button sit just past the right
    // edge; open, the backdrop covers the page and the menu starts 40 px in.
    pushButtonGoToStatus->move(open ? 0 : 411, 0);
    frameMenu->move(open ? 40 : 411, 0);
    // Closed, the menu lies beside the window: out of reach of Tab and of screen readers too.
    pushButtonGoToStatus->setVisible(open);
    frameMenu->setVisible(open);
}

QString MainForm::rateText(quint64 bytes, qint64 intervalMs)
{
    // A zero or negative interval gives "0 Mbps" instead of a division by zero.
    if (intervalMs <= 0)
        return QStringLiteral("0 Mbps");
    // Bytes times 8 is bits; over milliseconds that is kilobits per second, and /1000 makes
    // megabits. For example, 1,250,000 bytes over 1000 ms gives 10, shown as "10.0 Mbps"; anything
    // under 0.01 shows as "0 Mbps".
    const double megabits = double(bytes) * 8 / 1000 / double(intervalMs);
    if (megabits >= 100)
        return QStringLiteral("%1 Mbps").arg(megabits, 0, 'f', 0);
    if (megabits >= 10)
        return QStringLiteral("%1 Mbps").arg(megabits, 0, 'f', 1);
    if (megabits >= 0.01)
        return QStringLiteral("%1 Mbps").arg(megabits, 0, 'f', 2);
    return QStringLiteral("0 Mbps");
}

QString MainForm::connectionTimeText(int totalSeconds)
{
    // Hours are not wrapped: 3725 seconds gives 01:02:05, and past 99 hours the first field
    // widens.
    return QStringLiteral("%1:%2:%3")
        .arg(totalSeconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 3600 / 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'));
}

// A rate is of a tunnel that carries traffic: until the peer has answered, the cards say "—".
void MainForm::updateDownloadSpeed(quint64 bytesPerSec)
{
    // Outside Connected the dash set by showConnection stays on the card.
    if (shown.kind == State::Connected)
        labelDownloadSpeed->setText(rateText(bytesPerSec, currentSession->transferIntervalMs()));
}

void MainForm::updateUploadSpeed(quint64 bytesPerSec)
{
    if (shown.kind == State::Connected)
        labelUploadSpeed->setText(rateText(bytesPerSec, currentSession->transferIntervalMs()));
}

void MainForm::updateConnectionTime(int totalSeconds)
{
    // The text is updated in any state; the label itself is shown only for Connected.
    labelConnectionTime->setText(connectionTimeText(totalSeconds));
}

void MainForm::layoutPill()
{
    // The pill is the text width plus 46, clamped to 92 to 210 and centred in the 411 px page. The
    // 13 px icon, a 5 px gap and the text are centred inside it. A 100 px text gives width 146,
    // left 132, icon at 146 and text at 164.
    const int textWidth =
        QFontMetrics(labelStatusPillText->font()).horizontalAdvance(labelStatusPillText->text());
    const int width = qBound(92, textWidth + 46, 210);
    const int left = (411 - width) / 2;
    labelStatusPill->setGeometry(left, 88, width, 30);
    const int iconLeft = left + (width - (textWidth + 18)) / 2;
    labelStatusPillIcon->setGeometry(iconLeft, 96, 13, 13);
    labelStatusPillText->setGeometry(iconLeft + 18, 88, textWidth + 2, 30);
}

void MainForm::showPill()
{
    const Presentation::Pill pill = Presentation::pill(shown);
    labelStatusPillText->setText(Presentation::say(languageManager, pill.words));
    restyleIfChanged(
        labelStatusPillText,
        QStringLiteral("background: transparent; border: 0; color: %1;").arg(pill.text.name()));
    // The border rule is inserted only when the presentation gives a valid border colour;
    // otherwise that slot of the sheet is empty.
    const QString border = pill.border.isValid()
                               ? QStringLiteral("border: 1px solid %1;").arg(pill.border.name())
                               : QString();
    restyleIfChanged(labelStatusPill,
                     QStringLiteral("background-color: %1; color: %2; %3border-radius: 15px; "
                                    "padding: 5px 14px; font-weight: 500; font-size: 12px;")
                         .arg(pill.fill.name(), pill.text.name(), border));
    labelStatusPillIcon->setPixmap(homeIcon(
        pill.icon == Presentation::Icon::Shield ? ShieldIcon : WarningIcon, pill.text, 13));
    layoutPill();
}

void MainForm::showTunnelState(const TunnelState &now, const TunnelState &before)
{
    // A new kind or cause changes nearly every widget, so it takes the full reset path instead.
    if (now.kind != before.kind || now.cause != before.cause) {
        showConnection(now);
        return;
    }
    shown = now;
    showPill();
    showTunnelProblem();
    showKillSwitch();
    // The location is redrawn only when the server's id or city changes, not for its other fields.
    if (now.server.id != before.server.id || now.server.city != before.server.city)
        showCurrentServer(now.server);
}

void MainForm::setVpnConnectionState(int state)
{
    // The number is ignored; the controller's published value carries the cause, block and
    // location as well.
    Q_UNUSED(state)
    showConnection(connection->published());
}

void MainForm::showConnection(const TunnelState &state)
{
    // Every widget is first reset to a neutral look, then the kind-specific changes below are
    // applied. A widget a previous state changed is always set again here.
    shown = state;
    pushButtonInfoState->setIcon(QIcon());
    restyleIfChanged(
        pushButtonInfoState,
        QStringLiteral(
            "background: transparent; border: 0; color: %1; font-weight: 500; font-size: 11px;")
            .arg(QLatin1String(Theme::accentText)));
    labelSpeed->hide();
    labelWhiteLogo->hide();
    for (QWidget *widget :
         {static_cast<QWidget *>(labelDownloadSpeed), static_cast<QWidget *>(labelUploadSpeed),
          static_cast<QWidget *>(labelDownloadIcon), static_cast<QWidget *>(labelUploadIcon)})
        widget->show();
    // Rates show a dash until a connected tunnel reports traffic; updateDownloadSpeed and
    // updateUploadSpeed fill them only while Connected.
    labelDownloadSpeed->setText(QStringLiteral("—"));
    labelUploadSpeed->setText(QStringLiteral("—"));
    labelConnectionTime->hide();
    showTunnelProblem();
    for (QWidget *widget :
         {static_cast<QWidget *>(labelStatusPill), static_cast<QWidget *>(labelStatusPillIcon),
          static_cast<QWidget *>(labelStatusPillText)})
        widget->show();
    // The button is enabled here and disabled again below only for Connecting and Disconnecting.
    pushButtonChangeConnectionState->setEnabled(true);
    widgetConnectionAnimation->setState(Presentation::animationState(state.kind));
    restyleIfChanged(
        frameBackgroundGradient,
        QStringLiteral("background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
                       "stop:0 #FFFFFF, stop:0.42 #F7FAFD, "
                       "stop:0.72 #F1F6FB, stop:1 #FFFFFF);"));
    restyleIfChanged(frameBackgroundGradientConnected,
                     QStringLiteral("background-color: rgba(0,0,0,0);"));

    showPill();
    showKillSwitch();
    showCurrentServer(state.server);
    nameConnectButton();
    pushButtonInfoState->setText(
        Presentation::say(languageManager, Presentation::statusLine(state)));
    switch (state.kind) {
    case State::Connected:
        pushButtonInfoState->setIcon(QIcon(QStringLiteral(":/images/buttons/connectedState.png")));
        labelConnectionTime->setText(QStringLiteral("00:00:00"));
        labelConnectionTime->show();
        // Every kind except Connecting and Disconnecting resets maskAlpha to 0, the start of the
        // rising fade in increaseConnectionMaskOpacity.
        maskAlpha = 0;
        break;
    case State::Connecting:
    case State::Disconnecting:
        pushButtonChangeConnectionState->setEnabled(false);
        break;
    case State::Reconnecting:
    case State::Disconnected:
    case State::Blocked:
    case State::Error:
        maskAlpha = 0;
        break;
    }
}

void MainForm::increaseConnectionMaskOpacity()
{
    // maskAlpha becomes two uppercase hex digits put before each colour as its alpha; 17 gives
    // "11". Steps of 17 reach exactly 255 after 15 ticks. At 255 it is drawn once, then wraps to 0
    // without a step.
    const QString alpha = QStringLiteral("%1").arg(maskAlpha, 2, 16, QLatin1Char('0')).toUpper();
    frameBackgroundGradientConnected->setStyleSheet(
        QStringLiteral("background-color: qradialgradient(spread:pad, cx:0.5, cy:0.5, radius:0.6, "
                       "fx:0.5, fy:0.5, "
                       "stop:0 #%1159452,  stop:0.10 #%1159452, stop:0.8 #%189D4AC);")
            .arg(alpha));
    if (maskAlpha >= 255) {
        maskAlpha = 0;
        return;
    }
    maskAlpha += 17;
}

void MainForm::decreaseConnectionMaskOpacity()
{
    const QString alpha = QStringLiteral("%1").arg(maskAlpha, 2, 16, QLatin1Char('0')).toUpper();
    frameBackgroundGradientConnected->setStyleSheet(
        QStringLiteral("background-color: qradialgradient(spread:pad, cx:0.5, cy:0.5, radius:0.6, "
                       "fx:0.5, fy:0.5, "
                       "stop:0 #%1199884,  stop:0.10 #%1199884, stop:0.8 #%18fe6c7);")
            .arg(alpha));
    // The mirror of the rising fade: from 255 down by 17 to 0, which is drawn once and then set
    // back to 255.
    if (maskAlpha <= 0) {
        maskAlpha = 255;
        return;
    }
    maskAlpha -= 17;
}

void MainForm::showTunnelProblem()
{
    const QString problem = Presentation::say(languageManager, Presentation::problem(shown));
    labelTunnelProblem->setText(problem);
    // An empty problem text hides the label, so it takes space only when there is something to
    // say.
    labelTunnelProblem->setVisible(!problem.isEmpty());
}

// The switch as the member set it, and the card's caption: what the switch does, or why its
// block is not in force.
void MainForm::showKillSwitch()
{
    // The button's checked state and its On or Off picture always follow the shown value, not the
    // button's own toggling.
    pushButtonKillSwitch->setChecked(shown.killSwitch);
    pushButtonKillSwitch->setIcon(
        QIcon(QStringLiteral(":/images/buttons/toggle%1.png")
                  .arg(shown.killSwitch ? QStringLiteral("On") : QStringLiteral("Off"))));
    const QString fault =
        Presentation::say(languageManager, Presentation::blockFault(shown.blockFault));
    // A screen reader hears the block fault when there is one, otherwise the switch's usual
    // caption.
    pushButtonKillSwitch->setAccessibleDescription(fault.isEmpty() ? text("home.killswitch.caption")
                                                                   : fault);
    if (fault.isEmpty()) {
        labelKillSwitchCaption->setText(text("home.killswitch.caption").toUpper());
        restyleIfChanged(
            labelKillSwitchCaption,
            QStringLiteral("background: transparent; border: 0; color: %1; font-size: 10px;")
                .arg(QLatin1String(Theme::secondaryText)));
        return;
    }
    // A fault replaces the caption on the card, in the not-secure colour with a heavier weight.
    labelKillSwitchCaption->setText(fault);
    restyleIfChanged(labelKillSwitchCaption,
                     QStringLiteral("background: transparent; border: 0; color: %1; "
                                    "font-size: 10px; font-weight: 500;")
                         .arg(QLatin1String(Theme::notSecureText)));
}

void MainForm::on_pushButtonKillSwitch_clicked()
{
    // The request is the opposite of the shown switch, so a click on a stale button still flips
    // what the page displays.
    connection->setKillSwitchEnabled(!shown.killSwitch);
}

void MainForm::trayIconStateChanged(bool isEnabled)
{
    emit changeTrayIconState(isEnabled);
}

void MainForm::on_pushButtonMenu_clicked()
{
    // The menu button and both settings buttons all open the settings page.
    router->open(router->settingsPage());
}

void MainForm::on_pushButtonSettings_clicked()
{
    router->open(router->settingsPage());
}

void MainForm::on_pushButtonSettingsNav_clicked()
{
    router->open(router->settingsPage());
}

void MainForm::on_pushButtonAccountNav_clicked()
{
    router->open(router->accountPage());
}

void MainForm::on_pushButtonExploreLocations_clicked()
{
    router->open(router->serversPage());
}

void MainForm::on_pushButtonGoToStatus_clicked()
{
    showMenu(false);
}

void MainForm::on_pushButtonCloseMenu_clicked()
{
    showMenu(false);
}

void MainForm::on_pushButtonTerms_clicked()
{
    // Terms, privacy and support open in the system browser on the domain Deployment::brandDomain
    // returns.
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("https://%1/terms.html").arg(Deployment::brandDomain()),
             QUrl::TolerantMode));
}

void MainForm::on_pushButtonPrivacy_clicked()
{
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("https://%1/privacy.html").arg(Deployment::brandDomain()),
             QUrl::TolerantMode));
}

void MainForm::on_pushButtonSupport_clicked()
{
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("https://support.%1/en-us").arg(Deployment::brandDomain()),
             QUrl::TolerantMode));
}

// What the connect button does now, for a screen reader: its picture says it to the eye.
void MainForm::nameConnectButton()
{
    // The name comes from shown, so it must be called again after every state change and after a
    // language change.
    pushButtonChangeConnectionState->setAccessibleName(
        Presentation::say(languageManager, Presentation::connectButtonName(shown)));
}

void MainForm::translate()
{
    nameConnectButton();
    // These buttons are looked up by object name; findChild returns null when no child has the
    // name, and this line would then dereference it.
    findChild<QPushButton *>(QStringLiteral("pushButtonMenu"))
        ->setAccessibleName(text("nav.settings"));
    pushButtonCloseMenu->setAccessibleName(textWithFallback(
        languageManager, QStringLiteral("a11y.closeMenu"), QStringLiteral("Close menu")));
    findChild<QPushButton *>(QStringLiteral("pushButtonExploreLocations"))
        ->setAccessibleName(text("nav.servers"));
    findChild<QPushButton *>(QStringLiteral("pushButtonAccountNav"))
        ->setAccessibleName(text("nav.account"));
    findChild<QPushButton *>(QStringLiteral("pushButtonSettingsNav"))
        ->setAccessibleName(text("nav.settings"));
    pushButtonKillSwitch->setAccessibleName(text("settings.killSwitch"));
    labelRecomendedLocaions->setText(text("nav.recommendedlocations"));
    pushButtonRetryFavourites->setText(text("home.favouritesUnavailable"));
    // setTexts drops the animation's cached pixmap, so the new captions appear on the next paint.
    widgetConnectionAnimation->setTexts(text("action.disconnect"), text("home.connecting"),
                                        text("status.disconnected"));
    labelDownloadTitle->setText(text("stats.download").toUpper());
    labelUploadTitle->setText(text("stats.upload").toUpper());
    // The state-dependent texts are rebuilt from shown, because their words come through the
    // language manager.
    showKillSwitch();
    pushButtonInfoState->setText(
        Presentation::say(languageManager, Presentation::statusLine(shown)));
    showPill();
    NavigationBar::translate(this, languageManager);
    pushButtonSettings->setText(text("nav.settings"));
    pushButtonTerms->setText(text("about.terms"));
    pushButtonPrivacy->setText(text("about.privacy"));
    pushButtonSupport->setText(text("about.support"));
    pushButtonLogOut->setText(text("settings.logout"));
    labelKillSwitchText->setText(text("settings.killSwitch"));
    // The switch label is fitted only after its new text is set, since the fit depends on that
    // text.
    fitKillSwitchText();
    showTunnelProblem();
}
