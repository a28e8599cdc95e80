#pragma once

#include "controllers/ConnectionController.h"
#include "controllers/SignInController.h"
#include "types/AppStyleUtil.h"
#include "types/ConnectionState.h"
#include "types/ServerData.h"
#include "types/TunnelState.h"
#include "widgets/WindowDrag.h"

#include <QMainWindow>
#include <QPoint>
#include <QSystemTrayIcon>

class LanguageManager;
class LoadingForm;
class LoginForm;
class MainForm;
class MessageForm;
class QAction;
class QFrame;
class QScrollArea;
class QScrollBar;
class QMenu;
class QPushButton;
class QStackedWidget;
class Session;

// The program's only top-level window: it builds the session, hosts the loading, message, login
// and home pages, shows what the session's controllers decide and hands them the member's words,
// keeps the tray icon and lets the member drag the frameless window.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds a session of its own.
    explicit MainWindow(QWidget *parent = nullptr);
    // Shows the session given, which outlives the window.
    explicit MainWindow(Session *clientSession, QWidget *parent = nullptr);

    static constexpr int windowWidth = 411;
    static constexpr int windowHeight = 914;
    static constexpr int cornerRadius = 18;

    // Keeps the whole window inside the available area of its screen, at start and on another
    // screen: where the screen is shorter than the pages, the window is too and the pages
    // scroll under a navigation bar that stays at the bottom edge.
    void setFitsScreen(bool fits);
    // The window's height, the pages' whole height or less; shorter, the pages scroll.
    void setWindowHeight(int height);

    // The token renewal interval; settable so a test need not wait sixty hours.
    void setJwtRefreshInterval(int milliseconds);

    // Shows the window, or with hidden and the tray icon switched on, only the tray icon; a
    // page that needs the member (login, message) then shows the window after all.
    void start(bool hidden);
    // A second launch asked for the window: shown, restored, raised and activated.
    void bringToFront();
    // Shown, restored from minimised, raised and activated: what every "show the window" means.
    void showWindow();

    // How long quitting waits for the VPN API to hear that the member's tunnel is gone.
    void setQuitNoticeTimeout(int milliseconds) { quitNoticeTimeoutMs = milliseconds; }

    static bool isValidEmail(const QString &email);

    // What the window shows and hands the member's words to.
    Session *clientSession() const { return session; }
    // The member's language, which every face speaks.
    const LanguageManager *languages() const { return languageManager; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void translate();
    void showForm(AppStyleUtil::ApplicationForm::Form form);
    // The member signed out: the tray icon goes and the login page is empty.
    void processLogOut();
    // The sign-in's steps, each handed to the sign-in's owner.
    void loginRequest(QString email, QString password);
    void subscriptionRequest();
    void allServersRequest();
    void favoriteServersRequest();
    void processServerData(QVector<ServerData> serversData);
    void processFavoriteServersData(QVector<int> favoriteServersIds);
    // Renews the account's token now, as its timer does.
    void updateJwt();
    // The tray shows the tunnel's state as published (the state given is the one it says).
    void connectionStateChanged(int state);
    void closeFromTrayMenu();
    void trayIconDoubleClicked(QSystemTrayIcon::ActivationReason reason);
    void changeTrayIconState(bool isEnabled);

private:
    void buildInterface();
    QWidget *buildPageScroller(QWidget *parent);
    void applyWindowShape();
    void fitScreen();
    // Where the pages scrolled, their navigation bars stay at the window's bottom edge.
    void liftNavigationBars();
    void keepInView(QWidget *focused, Qt::FocusReason reason);
    void addWindowControls();
    void connectForms();
    void createTray();
    void createLanguages();
    void followSignIn();
    void showSignInFailure(SignInController::Failure failure, const QString &message);
    // The tray's status line and connect entry, and the desktop told of a change.
    void showTunnelState(const TunnelState &now, const TunnelState &before);
    void presentConnectionState(const TunnelState &state);
    enum NotifyWhen { Always, WithTrayIcon };
    void notify(const QString &message, NotifyWhen when);
    void notifyServerAbandoned(const QString &from, const QString &to);
    void notifyEarlierRunLeft();
    void notifyBlockFault(TunnelState::BlockFault fault);
    void shutDown();
    QString text(const char *key, const char *english) const;
    QString withWindowTitle(const QString &text) const;
    // The stored language, English where it is not one of the three offered.
    void applyStoredLanguage();

    bool startDrag(QWidget *watched, const QPoint &globalPos);
    QWidget *dragTargetFor(QWidget *widget) const;

    QStackedWidget *stackedWidget = nullptr;
    QScrollArea *pageScroller = nullptr;
    QScrollBar *pageScrollBar = nullptr;
    QFrame *border = nullptr;
    bool fitsScreen = false;
    LoadingForm *widgetLoading = nullptr;
    MessageForm *widgetMessage = nullptr;
    LoginForm *widgetLogin = nullptr;
    MainForm *widgetMain = nullptr;

    Session *session;
    SignInController *signIn;
    LanguageManager *languageManager = nullptr;
    int quitNoticeTimeoutMs = 2000;
    bool startedInTray = false;
    bool shutDownDone = false;
    // The last tunnel state reported, as a ConnectionState number.
    int connectionState = ConnectionState::Disconnected;
    // What a run that did not end cleanly left behind, to be told once.
    bool earlierRunLeftToTell = false;

    QSystemTrayIcon *trayIcon = nullptr;
    QAction *closeAction = nullptr;
    QAction *statusAction = nullptr;
    QAction *connectAction = nullptr;
    QAction *showAction = nullptr;
    QMenu *trayMenu = nullptr;
    QPushButton *minimizeButton = nullptr;
    QPushButton *closeButton = nullptr;

    WindowDrag drag;
};
