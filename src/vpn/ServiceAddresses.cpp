/*
 * Turns the service URLs into the hosts and ports a selective block lets through. setServiceUrls
 * sorts each URL's host into a literal address or a name, then refresh starts one background
 * lookup per name. Each answer reaches takeAnswer, which stores it and emits changed only when the
 * list differs. hosts() reports literals at once and names only after their first answer.
 */
#include "vpn/ServiceAddresses.h"

#include "types/LogCategories.h"

#include <QDebug>
#include <QHostAddress>
#include <QHostInfo>
#include <QUrl>

ServiceAddresses::ServiceAddresses(QObject *parent)
    : QObject(parent)
{}

void ServiceAddresses::setServiceUrls(const QStringList &urls)
{
    // Old answers go too, so a name dropped from the list is no longer let through.
    literalAddresses.clear();
    servicePorts.clear();
    hostNames.clear();
    lastAnswers.clear();
    for (const QString &text : urls) {
        const QUrl url(text, QUrl::TolerantMode);
        const QString host = url.host();
        if (host.isEmpty())
            continue;
        const quint16 port = quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
        if (!servicePorts.contains(port))
            servicePorts << port;
        const QHostAddress literal(host);
        // A host that does not parse as an address is a name to resolve; a literal is kept in
        // QHostAddress's printed form, so two spellings of one address count once.
        QStringList &list = literal.isNull() ? hostNames : literalAddresses;
        const QString entry = literal.isNull() ? host : literal.toString();
        if (!list.contains(entry))
            list << entry;
    }
    refresh();
    // Emitted before any lookup answers, so the block takes the literals now and each name later.
    emit changed();
}

QVector<QStringList> ServiceAddresses::hosts() const
{
    QVector<QStringList> all;
    for (const QString &literal : literalAddresses)
        all.append({literal});
    for (const QString &hostName : hostNames) {
        // A name not yet answered adds no entry, so the list may hold fewer hosts than names.
        if (lastAnswers.contains(hostName))
            all.append(lastAnswers.value(hostName));
    }
    return all;
}

void ServiceAddresses::refresh()
{
    for (const QString &hostName : hostNames)
        QHostInfo::lookupHost(hostName, this, [this, hostName](const QHostInfo &answer) {
            takeAnswer(hostName, answer);
        });
}

void ServiceAddresses::takeAnswer(const QString &hostName, const QHostInfo &answer)
{
    // A failed lookup keeps the last good answer: the service has not moved because DNS failed.
    if (answer.error() != QHostInfo::NoError || answer.addresses().isEmpty())
        return;
    // A name answered with hundreds of addresses would make every block fail (the helper takes
    // a bounded list): a service needs only a few.
    constexpr int maximumAddressesPerHost = 8;
    QStringList addresses;
    for (const QHostAddress &address : answer.addresses()) {
        if (addresses.size() == maximumAddressesPerHost) {
            qCDebug(lcVpn) << "Service host" << hostName << "answered more than"
                           << maximumAddressesPerHost << "addresses; the first are kept";
            break;
        }
        addresses << address.toString();
    }
    if (addresses == lastAnswers.value(hostName))
        return;
    lastAnswers.insert(hostName, addresses);
    emit changed();
}
