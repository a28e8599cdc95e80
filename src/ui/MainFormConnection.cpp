#include "ui/MainForm.h"

#include "session/Session.h"
#include "servers/RecomendedServerItem.h"
#include "servers/ServerListModel.h"
#include "servers/ServersWindow.h"
#include "vpn/VpnManager.h"

#include <QLabel>

// What the page shows of the session: the connection, the location in use, the figures and the
// server list's cards.
void MainForm::followSession()
{
    connect(connection, &ConnectionController::stateChanged, this, &MainForm::showConnection);
    connect(connection, &ConnectionController::currentServerChanged, this,
            &MainForm::showCurrentServer);
    connect(connection, &ConnectionController::linkConditionChanged, this,
            &MainForm::showStatePill);
    connect(connection, &ConnectionController::killSwitchEnabledChanged, this,
            &MainForm::setKillSwitchIcon);
    connect(vpnManager, &VpnManager::killSwitchFaultChanged, this, [this] {
        showKillSwitchFault();
        tellKillSwitchFault();
    });
    connect(vpnManager, &VpnManager::updateDownloadSpeed, this, &MainForm::updateDownloadSpeed);
    connect(vpnManager, &VpnManager::updateUploadSpeed, this, &MainForm::updateUploadSpeed);
    connect(vpnManager, &VpnManager::connectionTimeUpdated, this, &MainForm::updateConnectionTime);
    connect(currentSession, &Session::serversChanged, this, &MainForm::showServers);
    connect(currentSession, &Session::currentServerMeasured, this,
            [this] { cards[0]->setServer(connection->currentServer()); });
    connect(currentSession, &Session::latenciesSorted, this, &MainForm::updateRecommendedCards);
}

void MainForm::showServers(ServerListModel *model)
{
    // The servers page sorts it as the member chose there.
    if (serversWindow)
        serversWindow->setModel(model);
    updateRecommendedCards();
}

void MainForm::showCurrentServer(const ServerData &server)
{
    // An empty list leaves no location current.
    if (server.id <= 0) {
        labelServerName->clear();
        return;
    }
    labelServerName->setText(server.city);
    cards[0]->setServer(server);
    cards[0]->show();
}

void MainForm::chooseServer(int id, bool autoConnect)
{
    if (serversWindow)
        serversWindow->hide();
    connection->chooseServer(id, autoConnect);
}

void MainForm::setCurrentServer(int id)
{
    connection->setCurrentServer(id);
}

void MainForm::on_pushButtonChangeConnectionState_clicked()
{
    connection->toggleConnection();
}

void MainForm::updateRecommendedCards()
{
    const ServerData current = connection->currentServer();
    ServerListModel *model = currentSession->servers();
    const QVector<int> recommended = model ? model->recommendedServers() : QVector<int>();
    QVector<ServerData> shown;
    if (current.id > 0)
        shown.append(current);
    for (int index = 0; index < recommended.size() && shown.size() < 3; ++index) {
        if (index == 0 && current.id > 0)
            continue;
        if (model->hasServer(recommended.at(index)))
            shown.append(model->serverById(recommended.at(index)));
    }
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
    currentSession->favoritesEdited();
    updateRecommendedCards();
}

void MainForm::onRecommendedFavoriteToggled(int id, bool isFavorite)
{
    currentSession->setFavorite(id, isFavorite);
    updateRecommendedCards();
}

void MainForm::logOut()
{
    currentSession->logOut();
    showMenu(false);
    hideWindows();
}

void MainForm::on_pushButtonLogOut_clicked()
{
    logOut();
}
