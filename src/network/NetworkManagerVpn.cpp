/*
 * Sends the server-list, config-file and VPN connect/disconnect requests and turns each reply into
 * one signal. Every request goes out through send() with the kind of data it carries, and its
 * finished() signal is wired to a process handler that reads the reply and emits the result. The
 * connect handler shares renewedForConnect and connectAfterRenewal with the sign-in renewal: a
 * refused token leads to one renewal, and the connect is sent again once the renewal signs in.
 */
#include "network/NetworkManager.h"

#include "types/LogCategories.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <utility>

namespace {

// Indented JSON with sorted keys, as the VPN API expects.
QByteArray indentedJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace

void NetworkManager::requestAllServersData()
{
    QNetworkReply *reply = send(buildRequest(serversUrl, Auth::None, Tls::Configured, false),
                                Verb::Get, QByteArray(), Body::TunnelData);
    connect(reply, &QNetworkReply::finished, this, &NetworkManager::processAllServersReply);
}

void NetworkManager::requestVpnConnect(QString serverIp)
{
    const QJsonObject body{{QStringLiteral("user_id"), email},
                           {QStringLiteral("server_ip"), serverIp}};
    QNetworkReply *reply =
        send(vpnApiRequest(connectUrl), Verb::Post, indentedJson(body), Body::TunnelData);
    // Kept on the reply so that the handler can read the address back when a refused token makes
    // it ask again after the renewal.
    reply->setProperty("serverIp", serverIp);
    connect(reply, &QNetworkReply::finished, this, &NetworkManager::processVpnConnectReply);
}

void NetworkManager::requestVpnDisconnect()
{
    const QJsonObject body{{QStringLiteral("user_id"), email}};
    QNetworkReply *reply = send(vpnApiRequest(disconnectUrl), Verb::Post, indentedJson(body));
    // No handler of its own takes this reply through finishedReply(), so it is scheduled for
    // deletion here.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    // Emitted on any outcome, error or not.
    connect(reply, &QNetworkReply::finished, this, &NetworkManager::vpnDisconnectFinished);
}

void NetworkManager::requestConfigData(QUrl configLink)
{
    QNetworkReply *reply =
        send(buildRequest(configLink.toString(), Auth::None, Tls::Configured, false), Verb::Get,
             QByteArray(), Body::TunnelData);
    connect(reply, &QNetworkReply::finished, this, &NetworkManager::processConfigData);
}

void NetworkManager::processAllServersReply()
{
    QJsonDocument document;
    if (!readDataReply({ReplyError::Service, "Cannot receive all servers data.",
                        "All servers reply is empty.", true},
                       document))
        return;
    QVector<ServerData> servers = parseServers(document.array());
    // A list of 60000 entries is cut to the first 50000.
    if (servers.size() > maximumServers) {
        qCDebug(lcNetwork) << "Server list holds" << servers.size() << "servers; taking the first"
                           << maximumServers;
        servers.resize(maximumServers);
    }
    emit allServersDataReceived(servers);
}

void NetworkManager::processVpnConnectReply()
{
    QNetworkReply *reply = finishedReply();
    if (!reply)
        return;
    // std::exchange reads the flag and clears it in one step.
    const bool unauthorized = httpStatusText(reply) == QLatin1String("401");
    // One renewal per connect: the answer to the connect sent again after it ends the renewal,
    // cured or not, so that a later expiry is renewed again.
    const bool askedAfterRenewal = std::exchange(renewedForConnect, false);
    // First 401: the flag is false, so it is set, and the renewal is asked for. A second 401 to
    // the resent connect: the exchange returns true and clears the flag, so the reply goes on to
    // the failure checks below.
    if (unauthorized && !askedAfterRenewal) {
        // The token expired before the renewal timer came round: renew it and ask again, once.
        qCDebug(lcNetwork) << "VPN connect API refused the token; renewing the sign-in.";
        renewedForConnect = true;
        connectAfterRenewal = reply->property("serverIp").toString();
        emit sessionRenewalNeeded();
        return;
    }
    if (failed(reply)) {
        qCDebug(lcNetwork).noquote() << "VPN connect API error:" << httpStatusText(reply);
        emit vpnConfigFailed();
        return;
    }
    // A body that is not JSON gives a null document, which is not an object.
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    if (!document.isObject()) {
        qCDebug(lcNetwork) << "VPN connect reply is not valid JSON";
        emit vpnConfigFailed();
        return;
    }
    const QString status = document.object().value(QLatin1String("status")).toString();
    if (status != QLatin1String("success")) {
        qCDebug(lcNetwork) << "VPN connect API returned status:" << status;
        emit vpnConfigFailed();
        return;
    }
    // A missing or non-string "config" becomes an empty string, so an empty byte array is emitted.
    emit vpnConfigReceived(document.object().value(QLatin1String("config")).toString().toUtf8());
}

void NetworkManager::processConfigData()
{
    QNetworkReply *reply = finishedReply();
    if (!reply)
        return;
    if (failed(reply)) {
        qCDebug(lcNetwork).noquote()
            << QStringLiteral("Network error %1.\n%2 config isn`t downloaded.")
                   .arg(httpStatusText(reply), reply->url().toString());
        // Failure is reported on the same signal, as an empty byte array.
        emit configDataReceived(QByteArray());
        return;
    }
    emit configDataReceived(reply->readAll());
}
