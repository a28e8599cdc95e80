#pragma once

#include "controllers/ConnectionController.h"
#include "types/ConnectionState.h"
#include "types/ServerData.h"

#include <QWidget>

class AccountWindow;
class ConnectionAnimation;
class LanguageManager;
class NavigablePage;
class QColor;
class QFrame;
class QGraphicsBlurEffect;
class QLabel;
class QPushButton;
class QTimer;
class RecomendedServerItem;
class ServerListModel;
class ServersWindow;
class Session;
class SettingsWindow;
class VpnManager;

// The home page: the connect button, the state, time and traffic, the kill switch, three
// recommended locations. The session's connection controller decides; the page shows what it
// says and hands it the member's intents.
class MainForm : public QWidget {
    Q_OBJECT

public:
    explicit MainForm(Session *session, QWidget *parent = nullptr);

    void setLanguageManager(LanguageManager *manager);
    void resetView();
    Session *session() const { return currentSession; }
    int connectionState() const { return int(shownState); }

    // Megabits per second of the bytes counted over intervalMs.
    static QString rateText(quint64 bytes, qint64 intervalMs);
    static QString connectionTimeText(int totalSeconds);

signals:
    void changeTrayIconState(bool isEnabled);
    // The kill switch is on and its block could not be put in force; why, in the member's words.
    void killSwitchNotInForce(QString reason);

public slots:
    // Shows the connection's state and reason as its owner says them.
    void showConnection(ConnectionController::State state, ConnectionController::Reason reason);

private slots:
    void increaseConnectionMaskOpacity();
    void decreaseConnectionMaskOpacity();
    void favoritesServersChanged();
    void onRecommendedFavoriteToggled(int id, bool isFavorite);
    void logOut();
    void on_pushButtonMenu_clicked();
    void on_pushButtonSettings_clicked();
    void on_pushButtonAccountNav_clicked();
    void on_pushButtonSettingsNav_clicked();
    void setCurrentServer(int id);
    void on_pushButtonChangeConnectionState_clicked();
    void trayIconStateChanged(bool isEnabled);
    void on_pushButtonGoToStatus_clicked();
    void on_pushButtonTerms_clicked();
    void on_pushButtonPrivacy_clicked();
    void on_pushButtonSupport_clicked();
    void on_pushButtonLogOut_clicked();
    void on_pushButtonCloseMenu_clicked();
    void on_pushButtonExploreLocations_clicked();
    void updateDownloadSpeed(quint64 bytesPerSec);
    void updateUploadSpeed(quint64 bytesPerSec);
    void updateConnectionTime(int totalSeconds);
    void on_pushButtonKillSwitch_clicked();
    void translate();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildForm();
    void buildStatusArea();
    void buildRateCards();
    void buildKillSwitchRow();
    void fitKillSwitchText();
    void nameConnectButton();
    void buildCards();
    void buildMenu();
    void buildNavigation();
    ServersWindow *serversPage();
    SettingsWindow *settingsPage();
    AccountWindow *accountPage();
    void switchWindow(QWidget *from, QWidget *to);
    void hideWindows();
    void openWindow(QWidget *window);
    void returnFocusWhenClosed(NavigablePage *page);
    void showMenu(bool open);
    void layoutPill();
    void setPill(const char *key, const QString &textStyle, const QString &pillStyle, int icon,
                 const QColor &iconColor);
    void followSession();
    void showServers(ServerListModel *model);
    void chooseServer(int id, bool autoConnect);
    void updateRecommendedCards();
    void setKillSwitchIcon();
    // The card's caption says what the switch does, or why its block is not in force.
    void showKillSwitchFault();
    void tellKillSwitchFault();
    QString killSwitchFaultText() const;
    void showTunnelProblem();
    // Why the last attempt ended in Error, in the member's words; empty where nothing says more.
    QString errorReasonText() const;
    QString statusLineText() const;
    static int animationState(ConnectionController::State state);
    // The location label and the first card name the server in use.
    void showCurrentServer(const ServerData &server);
    QString text(const char *key) const;
    void showStatePill();
    void setWarningPill(const char *key, const QColor &foreground, const QColor &background);

    ConnectionController::State shownState = ConnectionController::State::Disconnected;
    ConnectionController::Reason shownReason = ConnectionController::Reason::None;
    Session *currentSession;
    VpnManager *vpnManager;
    ConnectionController *connection;
    LanguageManager *languageManager = nullptr;
    ServersWindow *serversWindow = nullptr;
    SettingsWindow *settingsWindow = nullptr;
    AccountWindow *accountWindow = nullptr;
    QGraphicsBlurEffect *menuBlur = nullptr;
    QTimer *increaseMaskTimer = nullptr;
    QTimer *decreaseMaskTimer = nullptr;
    int maskAlpha = 0;

    QFrame *frameBackgroundGradient = nullptr;
    QFrame *frameBackgroundGradientConnected = nullptr;
    QFrame *frameConnectionStatus = nullptr;
    ConnectionAnimation *widgetConnectionAnimation = nullptr;
    QPushButton *pushButtonChangeConnectionState = nullptr;
    QPushButton *pushButtonInfoState = nullptr;
    QLabel *labelStatusPill = nullptr;
    QLabel *labelStatusPillIcon = nullptr;
    QLabel *labelStatusPillText = nullptr;
    QLabel *labelConnectionTime = nullptr;
    QLabel *labelServerName = nullptr;
    // Why a connection could not even be tried: the system helper is missing or refused.
    QLabel *labelTunnelProblem = nullptr;
    QLabel *labelDownloadSpeed = nullptr;
    QLabel *labelUploadSpeed = nullptr;
    QLabel *labelDownloadIcon = nullptr;
    QLabel *labelUploadIcon = nullptr;
    QLabel *labelDownloadTitle = nullptr;
    QLabel *labelUploadTitle = nullptr;
    QLabel *labelSpeed = nullptr;
    QLabel *labelWhiteLogo = nullptr;
    QLabel *labelRecomendedLocaions = nullptr;
    RecomendedServerItem *cards[3] = {};
    QLabel *labelKillSwitchText = nullptr;
    QLabel *labelKillSwitchCaption = nullptr;
    QPushButton *pushButtonCloseMenu = nullptr;
    QPushButton *pushButtonKillSwitch = nullptr;
    QFrame *frameMenu = nullptr;
    QPushButton *pushButtonGoToStatus = nullptr;
    QPushButton *pushButtonSettings = nullptr;
    QPushButton *pushButtonTerms = nullptr;
    QPushButton *pushButtonPrivacy = nullptr;
    QPushButton *pushButtonSupport = nullptr;
    QPushButton *pushButtonLogOut = nullptr;
};
