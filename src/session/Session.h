#pragma once

#include "types/LatencyResult.h"
#include "types/ServerData.h"
#include "types/TransferTotals.h"

#include <QObject>
#include <QVector>

#include <optional>

class ConnectionController;
class LanguageManager;
class NetworkManager;
class NetworkMonitor;
class PingManager;
class ServerListModel;
class SignInController;
class SleepMonitor;
class VpnManager;

// Everything a signed-in member's client runs, apart from what it shows: the service client, the
// sign-in and connection controllers, the tunnel, the latency probes, the network and sleep
// monitors and the server list. It builds them and wires them to each other; the pages show what
// they say and hand the member's intents to them, and relay none of it.
class Session final : public QObject {
    Q_OBJECT

public:
    explicit Session(QObject *parent = nullptr);

    NetworkManager *service() const { return networkManager; }
    SignInController *signIn() const { return signInController; }
    VpnManager *tunnel() const { return vpnManager; }
    ConnectionController *connection() const { return connectionController; }
    PingManager *probes() const { return pingManager; }
    NetworkMonitor *network() const { return networkMonitor; }
    // None before the first server list.
    ServerListModel *servers() const { return serverModel; }
    QVector<int> favoriteServers() const;
    // The fastest listed server of a location as a member names it (its country code, country
    // or city, in any case); none where no server is there.
    std::optional<ServerData> fastestServerIn(const QString &location) const;

    // The figures of the tunnel up: whether a page shows its time and rates (the clock ticks only
    // then), the bytes it moved, and the time the last rates were counted in.
    void setFiguresShown(bool shown);
    TransferTotals trafficTotals() const;
    qint64 transferIntervalMs() const;
    // An earlier run ended without cleaning up: it left a tunnel's configuration or a block.
    bool foundWhatAnEarlierRunLeft() const;

    // The connection's requests go to client and its configurations come back to the connection.
    // The session's own client is wired so from the start.
    void wireServiceClient(NetworkManager *client);
    // The service's texts follow the member's language.
    void setLanguageManager(LanguageManager *manager);
    // A new server list: a new model, in latency order, with the stored favourites marked.
    void setServers(const QVector<ServerData> &servers);
    void setFavoriteServers(const QVector<int> &favoriteServerIds);
    // The member marked a server on a page: stored, and sent to the account where asked.
    void setFavorite(int id, bool favorite);
    void favoritesEdited();
    // The member signs out: the tunnel goes, the token is forgotten, the login page follows.
    void logOut();
    // The member quits: see ConnectionController::shutDown.
    void shutDown(int noticeTimeoutMs);

    // Latency results: each readable one goes into the list, and the sweep's steps are counted.
    void takeLatencies(const QVector<Platform::LatencyResult> &results);

signals:
    // The tunnel's figures: the bytes counted since the previous reading, over
    // transferIntervalMs(), and the seconds since it came up.
    void updateDownloadSpeed(quint64 bytesPerSec);
    void updateUploadSpeed(quint64 bytesPerSec);
    void connectionTimeUpdated(int totalSeconds);
    void serversChanged(ServerListModel *model);
    // The server in use has a new latency.
    void currentServerMeasured();
    // A step of a sweep completed and the list was sorted again.
    void latenciesSorted();
    // Every tenth result (fewer for a short list) completes a step of a sweep.
    void pingDone();
    void loggedOut();

private:
    void wireSignIn();
    void wireConnection();
    void markFavorites(const QVector<int> &ids);
    void storeFavorites();

    NetworkManager *networkManager;
    SignInController *signInController;
    VpnManager *vpnManager;
    PingManager *pingManager;
    NetworkMonitor *networkMonitor;
    SleepMonitor *sleepMonitor;
    ConnectionController *connectionController = nullptr;
    ServerListModel *serverModel = nullptr;
    // Results since the last completed step of the sweep.
    int pingCount = 0;
};
