/*
 * Turns the tab-separated text the tunnel tool prints into summed byte counters and a newest
 * handshake time; a malformed number spoils the whole result instead of being skipped.
 */
#include "vpn/WireGuardReadings.h"

#include <QStringList>

namespace WireGuardReadings {

TransferTotals readTotals(const QString &output)
{
    TransferTotals totals;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const QStringList parts = line.trimmed().split(QLatin1Char('\t'));
        if (parts.size() < 3)
            continue;
        bool receivedOk = false;
        bool sentOk = false;
        const quint64 received = parts.at(1).toULongLong(&receivedOk);
        const quint64 sent = parts.at(2).toULongLong(&sentOk);
        // ~totals.received is the room left below the 64-bit maximum, so a count larger than it
        // would wrap the sum, and the reading then comes back empty.
        if (!receivedOk || !sentOk || received > ~totals.received || sent > ~totals.sent)
            return {};
        totals.received += received;
        totals.sent += sent;
        totals.valid = true;
    }
    return totals;
}

qint64 latestHandshake(const QString &output)
{
    qint64 latest = -1;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const QStringList parts = line.trimmed().split(QLatin1Char('\t'));
        // Only two-field lines, key and seconds, are read; an output with none of them leaves -1.
        if (parts.size() != 2)
            continue;
        bool ok = false;
        const qint64 seconds = parts.at(1).toLongLong(&ok);
        if (!ok || seconds < 0)
            return -1;
        latest = qMax(latest, seconds);
    }
    return latest;
}

} // namespace WireGuardReadings
