/*
 * Owns the three pages laid over the home page and builds each one lazily. The first call to
 * serversPage, settingsPage or accountPage creates the page as a hidden child of home, wires its
 * signals and caches it; later calls return the cached page. Pages link to each other through
 * switchPage, so any getter may build another page on demand. showServers and showSwitches drop
 * updates for pages not yet built, so the servers and settings builders seed their page from the
 * session.
 */
#include "ui/PageRouter.h"

#include "controllers/ConnectionController.h"
#include "servers/ServersWindow.h"
#include "session/Session.h"
#include "ui/AccountWindow.h"
#include "ui/SettingsWindow.h"
#include "widgets/FocusScope.h"

// Parented to home, so the router is destroyed with the home page.
PageRouter::PageRouter(Session *session, QWidget *home, QWidget *focusOnClose)
    : QObject(home)
    , session(session)
    , home(home)
    , focusOnClose(focusOnClose)
{}

void PageRouter::setLanguageManager(LanguageManager *manager)
{
    // Kept for pages not yet built, and passed now to those already built.
    languageManager = manager;
    if (serversWindow)
        serversWindow->setLanguageManager(manager);
    if (settingsWindow)
        settingsWindow->setLanguageManager(manager);
    if (accountWindow)
        accountWindow->setLanguageManager(manager);
}

// Laid over the home page, hidden until opened, in the member's language.
template <typename Page> void PageRouter::build(Page *&page)
{
    // Page must convert to NavigablePage for returnFocusWhenClosed, and as a child of home it is
    // destroyed with it.
    page = new Page(home);
    page->hide();
    returnFocusWhenClosed(page);
    if (languageManager)
        page->setLanguageManager(languageManager);
}

ServersWindow *PageRouter::serversPage()
{
    if (serversWindow)
        return serversWindow;
    build(serversWindow);
    // Only the list present now is given; later lists reach the page through showServers.
    if (session->servers())
        serversWindow->setModel(session->servers());
    connect(serversWindow, &ServersWindow::currentServerChosed, this, [this](int id, bool connect) {
        // The page is hidden before the choice is emitted, so its hidden signal hands focus back
        // to home first.
        serversWindow->hide();
        emit serverChosen(id, connect);
    });
    connect(serversWindow, &ServersWindow::requestUpdateFavoriteServers, this,
            &PageRouter::favoritesEdited);
    connect(serversWindow, &ServersWindow::requestOpenAccount, this,
            [this] { switchPage(serversWindow, accountPage()); });
    connect(serversWindow, &ServersWindow::requestOpenSettings, this,
            [this] { switchPage(serversWindow, settingsPage()); });
    return serversWindow;
}

SettingsWindow *PageRouter::settingsPage()
{
    if (settingsWindow)
        return settingsWindow;
    build(settingsWindow);
    // Settings load before any signal is connected, so loading cannot reach the connection's
    // setters.
    settingsWindow->loadSettings();
    connect(settingsWindow, &SettingsWindow::requestOpenServers, this,
            [this] { switchPage(settingsWindow, serversPage()); });
    connect(settingsWindow, &SettingsWindow::requestOpenAccount, this,
            [this] { switchPage(settingsWindow, accountPage()); });
    connect(settingsWindow, &SettingsWindow::changeTrayIconState, this,
            &PageRouter::changeTrayIconState);
    connect(settingsWindow, &SettingsWindow::logOut, this, &PageRouter::logOutRequested);
    ConnectionController *connection = session->connection();
    connect(settingsWindow, &SettingsWindow::killSwitchChanged, connection,
            &ConnectionController::setKillSwitchEnabled);
    connect(settingsWindow, &SettingsWindow::localNetworkChanged, connection,
            &ConnectionController::setLocalNetworkAllowed);
    // Seeds the switches with the published state, since showSwitches did nothing while the page
    // did not exist.
    showSwitches(connection->published());
    return settingsWindow;
}

AccountWindow *PageRouter::accountPage()
{
    if (accountWindow)
        return accountWindow;
    build(accountWindow);
    connect(accountWindow, &AccountWindow::requestOpenServers, this,
            [this] { switchPage(accountWindow, serversPage()); });
    connect(accountWindow, &AccountWindow::requestOpenSettings, this,
            [this] { switchPage(accountWindow, settingsPage()); });
    return accountWindow;
}

void PageRouter::open(QWidget *page)
{
    page->setGeometry(QRect(QPoint(0, 0), home->size()));
    page->show();
    page->raise();
    FocusScope::focusFirst(page);
}

void PageRouter::hideAll()
{
    // Pages never built are still null and are skipped.
    for (QWidget *page :
         {static_cast<QWidget *>(serversWindow), static_cast<QWidget *>(settingsWindow),
          static_cast<QWidget *>(accountWindow)}) {
        if (page)
            page->hide();
    }
}

void PageRouter::showServers(ServerListModel *model)
{
    // The servers page sorts it as the member chose there.
    if (serversWindow)
        serversWindow->setModel(model);
}

void PageRouter::showSwitches(const TunnelState &state)
{
    if (!settingsWindow)
        return;
    settingsWindow->showKillSwitch(state.killSwitch);
    settingsWindow->showLocalNetwork(state.localNetwork);
}

void PageRouter::switchPage(QWidget *from, QWidget *to)
{
    // Hiding first fires the old page's hidden signal, giving focus to focusOnClose; open then
    // moves it to the new page's first control.
    from->hide();
    open(to);
}

// A page closed by its keys, Escape or a choice gives the keyboard back to the home page's main
// control, not to whatever lay beneath the page; a page opened next takes it on.
void PageRouter::returnFocusWhenClosed(NavigablePage *page)
{
    connect(page, &NavigablePage::hidden, this, [this] {
        // While home is hidden, focus is left where it is.
        if (home->isVisible())
            focusOnClose->setFocus(Qt::OtherFocusReason);
    });
}
