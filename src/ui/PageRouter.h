#pragma once

#include <QObject>

class AccountWindow;
class LanguageManager;
class NavigablePage;
class QWidget;
class ServerListModel;
class ServersWindow;
class Session;
class SettingsWindow;
class TunnelState;

// The pages laid over the home page: servers, settings and account. Each is built when first
// opened, not at start-up; it follows the member's language, hands the member's choices to the
// session, and gives the keyboard back to the home page's main control when it closes.
class PageRouter final : public QObject {
    Q_OBJECT

public:
    // The pages are home's children and cover it; focusOnClose takes the keyboard back.
    PageRouter(Session *session, QWidget *home, QWidget *focusOnClose);

    void setLanguageManager(LanguageManager *manager);
    ServersWindow *serversPage();
    SettingsWindow *settingsPage();
    AccountWindow *accountPage();
    // Laid over the home page, raised, with the keyboard on its first control.
    void open(QWidget *page);
    void hideAll();
    // A new server list, on the servers page where it is built.
    void showServers(ServerListModel *model);
    // The settings page's switches as published, where it is built.
    void showSwitches(const TunnelState &state);

signals:
    // The member chose a location on the servers page.
    void serverChosen(int id, bool autoConnect);
    void favoritesEdited();
    void changeTrayIconState(bool isEnabled);
    void logOutRequested();

private:
    template <typename Page> void build(Page *&page);
    void switchPage(QWidget *from, QWidget *to);
    void returnFocusWhenClosed(NavigablePage *page);

    Session *session;
    QWidget *home;
    QWidget *focusOnClose;
    LanguageManager *languageManager = nullptr;
    ServersWindow *serversWindow = nullptr;
    SettingsWindow *settingsWindow = nullptr;
    AccountWindow *accountWindow = nullptr;
};
