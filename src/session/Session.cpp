/*
 * Owns the app's long-lived parts: network service, sign-in, tunnel, pinger, network and sleep
 * monitors, and the connection controller built on them. It wires their signals so that sign-in
 * requests go to the service and results come back. Servers that arrive replace the
 * ServerListModel, and latency results flow into that model in sweep steps. Favourites are merged
 * from stored settings and from the service and written back on edits. The model is created only
 * when servers arrive, so every method that reads it checks for null first.
 */
#include "session/Session.h"

#include "controllers/ConnectionController.h"
#include "controllers/SignInController.h"
#include "network/Deployment.h"
#include "network/NetworkManager.h"
#include "ping/PingManager.h"
#include "ping/PingOutput.h"
#include "platform/NetworkMonitor.h"
#include "platform/SleepMonitor.h"
#include "servers/ServerListModel.h"
#include "storage/AppSettings.h"
#include "vpn/VpnManager.h"

#include <algorithm>

Session::Session(QObject *parent)
    : QObject(parent)
    , networkManager(new NetworkManager(this))
    , signInController(new SignInController(this))
    , vpnManager(new VpnManager(this))
    , pingManager(new PingManager(this))
    , networkMonitor(new NetworkMonitor(this))
    , sleepMonitor(new SleepMonitor(this))
{
    // The block the controller puts from the start lets the services through.
    vpnManager->setServiceUrls({Deployment::accountApiUrl(), Deployment::vpnApiUrl()});
    // Traffic figures start hidden until setFiguresShown turns them on.
    vpnManager->setFiguresShown(false);
    // Created after the tunnel and both monitors, because it is built on them.
    connectionController = new ConnectionController(vpnManager, networkMonitor, sleepMonitor, this);
    connect(vpnManager, &VpnManager::updateDownloadSpeed, this, &Session::updateDownloadSpeed);
    connect(vpnManager, &VpnManager::updateUploadSpeed, this, &Session::updateUploadSpeed);
    connect(vpnManager, &VpnManager::connectionTimeUpdated, this, &Session::connectionTimeUpdated);
    wireSignIn();
    wireConnection();
}

void Session::setFiguresShown(bool shown)
{
    vpnManager->setFiguresShown(shown);
}

TransferTotals Session::trafficTotals() const
{
    return vpnManager->trafficTotals();
}

qint64 Session::transferIntervalMs() const
{
    return vpnManager->transferIntervalMs();
}

bool Session::foundWhatAnEarlierRunLeft() const
{
    return vpnManager->foundWhatAnEarlierRunLeft();
}

void Session::wireSignIn()
{
    SignInController *signIn = signInController;
    NetworkManager *service = networkManager;
    connect(signIn, &SignInController::requestBrandId, service, &NetworkManager::requestBrandId);
    connect(signIn, &SignInController::requestLoginData, service,
            &NetworkManager::requestLoginData);
    connect(signIn, &SignInController::requestSubscriptionStatus, service,
            &NetworkManager::requestSubscriptionStatus);
    connect(signIn, &SignInController::requestAllServersData, service,
            &NetworkManager::requestAllServersData);
    connect(signIn, &SignInController::requestFavoriteServersData, service,
            &NetworkManager::requestFavoriteServersData);
    connect(service, &NetworkManager::brandIdReceived, signIn, &SignInController::brandIdResolved);
    connect(service, &NetworkManager::sessionRenewalNeeded, signIn,
            &SignInController::renewSession);
    connect(service, &NetworkManager::subscriptionIsActive, signIn,
            &SignInController::subscriptionIsActive);
    connect(service, &NetworkManager::allServersDataReceived, signIn,
            &SignInController::serversReceived);
    connect(service, &NetworkManager::favoriteServersIdsReceived, signIn,
            &SignInController::favouritesReceived);
    connect(service, &NetworkManager::replyErrorOccurred, signIn,
            &SignInController::replyErrorOccurred);
    connect(signIn, &SignInController::serversArrived, this, &Session::setServers);
    connect(signIn, &SignInController::favouritesArrived, this, &Session::setFavoriteServers);
    connect(signIn, &SignInController::serviceRequestsBegin, vpnManager,
            &VpnManager::beginServiceRequest);
    connect(signIn, &SignInController::serviceRequestsEnd, vpnManager,
            &VpnManager::endServiceRequest);
    connect(this, &Session::pingDone, signIn, &SignInController::latencyResultsArrived);
}

void Session::wireConnection()
{
    ConnectionController *connection = connectionController;
    // Unknown ids become nullopt, so the controller never receives serverById's empty id-0 record.
    connection->setServerLookup([this](int id) -> std::optional<ServerData> {
        if (!serverModel || !serverModel->hasServer(id))
            return std::nullopt;
        return serverModel->serverById(id);
    });
    connection->setShownServers([this] {
        // Collects one record per visible model row, read through data(), in the order the rows
        // are shown.
        QVector<ServerData> rows;
        if (!serverModel)
            return rows;
        for (int row = 0; row < serverModel->rowCount(); ++row)
            rows.append(serverModel->data(serverModel->index(row, 0)).value<ServerData>());
        return rows;
    });
    connect(connection, &ConnectionController::requestPings, this,
            [this](const QVector<QPair<int, QString>> &requests) {
                // A new sweep counts its results from zero.
                pingCount = 0;
                pingManager->requestPings(requests);
            });
    connect(pingManager, &PingManager::pingsReceived, this, &Session::takeLatencies);
    wireServiceClient(networkManager);
    connect(networkManager, &NetworkManager::vpnDisconnectFinished, connection,
            &ConnectionController::disconnectNoticeAnswered);
}

void Session::wireServiceClient(NetworkManager *client)
{
    ConnectionController *connection = connectionController;
    connect(connection, &ConnectionController::requestVpnConnect, client,
            &NetworkManager::requestVpnConnect);
    connect(connection, &ConnectionController::requestVpnDisconnect, client,
            &NetworkManager::requestVpnDisconnect);
    connect(client, &NetworkManager::vpnConfigReceived, connection,
            &ConnectionController::configurationReceived);
    connect(client, &NetworkManager::vpnConfigFailed, connection,
            &ConnectionController::configurationFailed);
}

void Session::setLanguageManager(LanguageManager *manager)
{
    networkManager->setLanguageManager(manager);
}

QVector<int> Session::favoriteServers() const
{
    return serverModel ? serverModel->favoriteServers() : QVector<int>();
}

std::optional<ServerData> Session::fastestServerIn(const QString &location) const
{
    if (!serverModel)
        return std::nullopt;
    const auto names = [&location](const ServerData &server) {
        for (const QString &name : {server.countryCode, server.country, server.city}) {
            if (name.compare(location, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    std::optional<ServerData> fastest;
    for (const ServerData &server : serverModel->allServers()) {
        if (names(server) && (!fastest || ServerListModel::comesBefore(server, *fastest)))
            fastest = server;
    }
    return fastest;
}

void Session::setServers(const QVector<ServerData> &servers)
{
    // deleteLater keeps the old model alive until control returns to the event loop, giving views
    // holding it time to receive serversChanged.
    if (serverModel)
        serverModel->deleteLater();
    serverModel = new ServerListModel(servers, this);
    // The list is in latency order from the start, whichever page shows it.
    serverModel->sortServers(3);
    // Stored favourites are marked first. Favourites from the service are added later by
    // setFavoriteServers.
    markFavorites(AppSettings::favoriteServerIds());
    // The controller gets the list as it arrived, without the favourite marks set on the model.
    connectionController->setServers(servers);
    emit serversChanged(serverModel);
}

void Session::setFavoriteServers(const QVector<int> &favoriteServerIds)
{
    // Service favourites are only added as marks; a server marked earlier is never unmarked here.
    if (serverModel)
        markFavorites(favoriteServerIds);
    // The controller is told even when no model exists yet.
    connectionController->favoritesArrived();
}

void Session::markFavorites(const QVector<int> &ids)
{
    // The caller must have created serverModel.
    for (const int id : ids) {
        // A stale favourite names a server the list no longer has: nothing to mark.
        if (!serverModel->hasServer(id))
            continue;
        ServerData favorite = serverModel->serverById(id);
        favorite.isFavorite = true;
        serverModel->updateServer(favorite);
    }
}

void Session::setFavorite(int id, bool favorite)
{
    if (!serverModel || !serverModel->hasServer(id))
        return;
    ServerData server = serverModel->serverById(id);
    server.isFavorite = favorite;
    serverModel->updateServer(server);
    // Stored locally only. The service hears of the change through favoritesEdited.
    storeFavorites();
}

void Session::favoritesEdited()
{
    if (!serverModel)
        return;
    storeFavorites();
    networkManager->requestUpdateServersFavoriteStates(serverModel->favoriteServers());
}

void Session::storeFavorites()
{
    // Needs a model; both callers check for one first.
    AppSettings::setFavoriteServerIds(serverModel->favoriteServers());
}

// Every tenth result (fewer for a short list) completes a step of the sweep, told by pingDone;
// the list is sorted once per batch, however many steps it completes.
void Session::takeLatencies(const QVector<Platform::LatencyResult> &results)
{
    // With no model, results still count towards the sweep so that steps stay in step.
    if (!serverModel) {
        pingCount += results.size();
        return;
    }
    // An unreadable probe leaves the last figure, and a late result for a server no longer
    // listed changes nothing; both still count towards the sweep.
    QVector<Platform::LatencyResult> readable;
    readable.reserve(results.size());
    for (const Platform::LatencyResult &result : results) {
        if (result.ping != PingOutput::unreadable)
            readable.append(result);
    }
    serverModel->updateLatencies(readable);
    // The current server is the model's record, favourite mark and all, not only its latency.
    const int currentId = connectionController->currentServer().id;
    // A result counts only if it was readable and the current server is still listed.
    if (serverModel->hasServer(currentId) &&
        std::any_of(readable.begin(), readable.end(),
                    [currentId](const auto &result) { return result.id == currentId; })) {
        connectionController->refreshCurrentServer();
        emit currentServerMeasured();
    }

    // Threshold examples: 5 rows give min(max(4, 1), 10) = 4, 1 row gives 1, and 30 rows give 10.
    const int threshold = std::min(std::max(serverModel->rowCount() - 1, 1), 10);
    pingCount += results.size();
    if (pingCount < threshold)
        return;
    // With a threshold of 10, a count of 23 emits 2 steps and keeps 3 towards the next.
    const int steps = pingCount / threshold;
    pingCount %= threshold;
    for (int step = 0; step < steps; ++step)
        emit pingDone();
    // The sort is skipped for batches that complete no step.
    serverModel->sortServers(3);
    emit latenciesSorted();
}

void Session::logOut()
{
    // The connection is dropped before the service forgets the session and sign-in resets.
    connectionController->logOut();
    networkManager->forgetSession();
    signInController->logOut();
    emit loggedOut();
}

void Session::shutDown(int noticeTimeoutMs)
{
    // The timeout is passed on to the controller, which uses it when shutting down.
    connectionController->shutDown(noticeTimeoutMs);
}
