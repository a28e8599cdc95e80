#pragma once

#include "types/ServerData.h"
#include "types/TunnelState.h"

#include <QWidget>

class ConnectionAnimation;
class ConnectionController;
class LanguageManager;
class NetworkManager;
class PageRouter;
class QFrame;
class QGraphicsBlurEffect;
class QLabel;
class QPushButton;
class RecomendedServerItem;
class ServerListModel;
class Session;

// The home page: the connect button, the state, time and traffic, the kill switch, three
// recommended locations. The session's connection controller decides; the page shows what it
// says and hands it the member's intents.
class MainForm : public QWidget {
    Q_OBJECT

public:
    explicit MainForm(Session *session, QWidget *parent = nullptr);

    void setLanguageManager(LanguageManager *manager);
    // A service client the connection asks for configurations too. The session's own is wired
    // already; another is wired as the session wires its own.
    void setNetworkManager(NetworkManager *networkManager);
    void resetView();
    Session *session() const { return currentSession; }
    // The tunnel state shown, as a ConnectionState number.
    int connectionState() const { return int(shown.kind); }

    // Megabits per second of the bytes counted over intervalMs.
    static QString rateText(quint64 bytes, qint64 intervalMs);
    static QString connectionTimeText(int totalSeconds);

    // Shows a state whole: its kind, cause, block, location and link.
    void showConnection(const TunnelState &state);

signals:
    // A server's latency to measure: the session's probes take it.
    void requestPing(int id, QString hostname);
    // The location in use changed.
    void currentServerChoosed(ServerData serverData);
    // The connection asked the service for a configuration, or told it of a disconnect.
    void requestVpnConnect(QString serverIp);
    void requestVpnDisconnect();
    // Drives the tunnel through the connection's owner: a configuration for Connecting (used
    // only where the owner asked for one), or Disconnecting.
    void changeConnectionState(int state, QByteArray configData = QByteArray());
    // Every state the page shows, as a ConnectionState number.
    void connectionStateChanged(int state);
    // The favourites the member marked, as sent to the account.
    void requestUpdateServersFavoriteStates(QVector<int> favoriteServersIds);
    void changeTrayIconState(bool isEnabled);
    // A step of a latency sweep completed.
    void pingDone();
    // The member signed out on this page.
    void logOutClicked();

public slots:
    // The tray's connect entry: exactly the connect button.
    void trayIconChangeConnectionStateCLicked();

private slots:
    // Shows the tunnel's state as its owner last published it.
    void setVpnConnectionState(int state);
    // A server's latency, taken into the session's list.
    void setServerPing(int id, int receivedPing);
    // The service's answer to a configuration request, handed to the connection's owner.
    void setCurrentServerConfig(QByteArray configData);
    void onVpnConfigFailed();
    // The rows the servers page shows are measured again.
    void refreshPings();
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
    void showMenu(bool open);
    void layoutPill();
    void showPill();
    void followSession();
    // The page's own signals, each wired to what it names.
    void wirePageSignals();
    void changeStateThroughOwner(int state, const QByteArray &configData);
    // The state as published: a new kind or cause is shown whole, any other change in place.
    void showTunnelState(const TunnelState &now, const TunnelState &before);
    void showServers(ServerListModel *model);
    void updateRecommendedCards();
    // The recommended heading, or the note that the favourites could not be read.
    void showFavouritesUnavailable(bool unavailable);
    void showKillSwitch();
    void showTunnelProblem();
    // The location label and the first card name the server in use.
    void showCurrentServer(const ServerData &server);
    QString text(const char *key) const;

    TunnelState shown;
    Session *currentSession;
    ConnectionController *connection;
    LanguageManager *languageManager = nullptr;
    // The servers, settings and account pages over this one.
    PageRouter *router = nullptr;
    QGraphicsBlurEffect *menuBlur = nullptr;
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
    // In the heading's place while the favourites could not be read: pressed, they are asked again.
    QPushButton *pushButtonRetryFavourites = nullptr;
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
