/*
 * Ties the home page to the session and its connection controller. followSession and
 * wirePageSignals connect the session, connection and sign-in signals to the page's slots and
 * forward the page's requests onward; followSession needs pushButtonRetryFavourites already built,
 * because it connects that pointer directly. Button, tray and owner calls all end in
 * ConnectionController. List and favourite changes funnel into updateRecommendedCards, which fills
 * the three location cards. The first card also stands for the current location and is redrawn by
 * the state, measurement and list paths.
 */
#include "ui/MainForm.h"

#include "controllers/ConnectionController.h"
#include "controllers/SignInController.h"
#include "ping/PingManager.h"
#include "servers/RecomendedServerItem.h"
#include "servers/ServerListModel.h"
#include "session/Session.h"
#include "ui/PageRouter.h"

#include <QLabel>
#include <QPushButton>

// What the page shows of the session: the connection, the location in use, the figures and the
// server list's cards.
void MainForm::followSession()
{
    // The page and the settings switches are redrawn on every update. The owner is told only of
    // real changes: a new state kind emits connectionStateChanged with the kind as an int, and a
    // new server id emits currentServerChoosed.
    connect(connection, &ConnectionController::stateChanged, this,
            [this](const TunnelState &now, const TunnelState &before) {
                showTunnelState(now, before);
                router->showSwitches(now);
                if (now.kind != before.kind)
                    emit connectionStateChanged(int(now.kind));
                if (now.server.id != before.server.id)
                    emit currentServerChoosed(now.server);
            });
    connect(currentSession, &Session::updateDownloadSpeed, this, &MainForm::updateDownloadSpeed);
    connect(currentSession, &Session::updateUploadSpeed, this, &MainForm::updateUploadSpeed);
    connect(currentSession, &Session::connectionTimeUpdated, this, &MainForm::updateConnectionTime);
    SignInController *signIn = currentSession->signIn();
    connect(signIn, &SignInController::favouritesUnavailable, this,
            [this] { showFavouritesUnavailable(true); });
    connect(signIn, &SignInController::favouritesArrived, this,
            [this] { showFavouritesUnavailable(false); });
    // The retry button is connected by pointer here, so buildCards must have created it before
    // this call.
    connect(pushButtonRetryFavourites, &QPushButton::clicked, signIn,
            &SignInController::retryFavourites);
    connect(currentSession, &Session::serversChanged, this, &MainForm::showServers);
    // A new measurement of the current location redraws only the first card, which
    // updateRecommendedCards gives to the current server whenever one is set.
    connect(currentSession, &Session::currentServerMeasured, this,
            [this] { cards[0]->setServer(connection->currentServer()); });
    connect(currentSession, &Session::latenciesSorted, this, &MainForm::updateRecommendedCards);
}

void MainForm::wirePageSignals()
{
    connect(this, &MainForm::requestPing, currentSession->probes(), &PingManager::requestPing);
    connect(connection, &ConnectionController::requestVpnConnect, this,
            &MainForm::requestVpnConnect);
    connect(connection, &ConnectionController::requestVpnDisconnect, this,
            &MainForm::requestVpnDisconnect);
    connect(currentSession, &Session::pingDone, this, &MainForm::pingDone);
    // The owner's requests pass through changeStateThroughOwner, which drops those the connection
    // cannot take.
    connect(this, &MainForm::changeConnectionState, this, &MainForm::changeStateThroughOwner);
}

// The owner takes a configuration only where it asked for one, and a disconnect only of a tunnel
// that is up or being made again.
void MainForm::changeStateThroughOwner(int state, const QByteArray &configData)
{
    // Any other state, or Connecting with an empty configuration, is ignored.
    if (state == ConnectionState::Connecting && !configData.isEmpty())
        connection->configurationReceived(configData);
    else if (state == ConnectionState::Disconnecting && !connection->published().isIdle())
        connection->toggleConnection();
}

void MainForm::showFavouritesUnavailable(bool unavailable)
{
    // The retry button and the recommended label share one rectangle and take turns in it. Focus
    // is read before hiding, and the connect button gets the keyboard only when the retry button
    // held it and is going away.
    const bool hadFocus = pushButtonRetryFavourites->hasFocus();
    pushButtonRetryFavourites->setVisible(unavailable);
    labelRecomendedLocaions->setVisible(!unavailable);
    if (hadFocus && !unavailable)
        pushButtonChangeConnectionState->setFocus(Qt::OtherFocusReason);
}

void MainForm::showServers(ServerListModel *model)
{
    router->showServers(model);
    // The cards are rebuilt from the new list's recommendations.
    updateRecommendedCards();
}

void MainForm::showCurrentServer(const ServerData &server)
{
    // An empty list leaves no location current.
    if (server.id <= 0) {
        // The first card keeps what it showed; only the name is cleared.
        labelServerName->clear();
        return;
    }
    labelServerName->setText(server.city);
    cards[0]->setServer(server);
    cards[0]->show();
}

void MainForm::setCurrentServer(int id)
{
    connection->setCurrentServer(id);
}

void MainForm::on_pushButtonChangeConnectionState_clicked()
{
    connection->toggleConnection();
}

void MainForm::setNetworkManager(NetworkManager *networkManager)
{
    // A null manager, or the one already in use, is ignored, so the same service client is not
    // wired twice.
    if (networkManager && networkManager != currentSession->service())
        currentSession->wireServiceClient(networkManager);
}

void MainForm::trayIconChangeConnectionStateCLicked()
{
    on_pushButtonChangeConnectionState_clicked();
}

void MainForm::setServerPing(int id, int receivedPing)
{
    // A single result goes in as a one-entry batch of id and latency, taking the same path as a
    // full batch.
    currentSession->takeLatencies({{id, receivedPing}});
}

void MainForm::setCurrentServerConfig(QByteArray configData)
{
    connection->configurationReceived(configData);
}

void MainForm::onVpnConfigFailed()
{
    connection->configurationFailed();
}

void MainForm::refreshPings()
{
    connection->refreshLatencies();
}

void MainForm::updateRecommendedCards()
{
    const ServerData current = connection->currentServer();
    ServerListModel *model = currentSession->servers();
    // Without a model the recommendations are empty, so the loop below never reaches model.
    const QVector<int> recommended = model ? model->recommendedServers() : QVector<int>();
    QVector<ServerData> shown;
    // Only a real location, with an id above zero, takes the first card.
    if (current.id > 0)
        shown.append(current);
    for (int index = 0; index < recommended.size() && shown.size() < 3; ++index) {
        // With a current location, the first recommendation is always passed over. For current id
        // 5 and recommendations 7, 3, 9, 4, the cards get 5, 3, 9; with no current location they
        // get 7, 3, 9. Ids the model no longer holds are skipped, and filling stops at three.
        if (index == 0 && current.id > 0)
            continue;
        if (model->hasServer(recommended.at(index)))
            shown.append(model->serverById(recommended.at(index)));
    }
    // Cards beyond what was found are hidden, so two results show two cards and none shows none.
    for (int card = 0; card < 3; ++card) {
        if (card < shown.size()) {
            cards[card]->setServer(shown.at(card));
            cards[card]->show();
        } else {
            cards[card]->hide();
        }
    }
}

void MainForm::favoritesServersChanged()
{
    // The session takes the edit first, so both the emitted list and the rebuilt cards see the new
    // favourites.
    currentSession->favoritesEdited();
    emit requestUpdateServersFavoriteStates(currentSession->favoriteServers());
    updateRecommendedCards();
}

void MainForm::onRecommendedFavoriteToggled(int id, bool isFavorite)
{
    currentSession->setFavorite(id, isFavorite);
    updateRecommendedCards();
}

void MainForm::logOut()
{
    // After sign-out the retry button is put away and the label restored, the menu is closed and
    // every built page is hidden, leaving the bare home page.
    currentSession->logOut();
    showFavouritesUnavailable(false);
    emit logOutClicked();
    showMenu(false);
    router->hideAll();
}

void MainForm::on_pushButtonLogOut_clicked()
{
    logOut();
}
