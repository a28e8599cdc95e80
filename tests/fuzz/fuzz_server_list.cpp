// A server list as the VPN API might send it: read without a crash, every record but the trials
// kept, in the list's order.
#include "types/ServerData.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonArray list =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), int(size)))
            .array();
    const QVector<ServerData> servers = parseServers(list);
    int next = 0;
    for (const QJsonValue &element : list) {
        const ServerData record(element.toObject());
        if (record.name.contains(QLatin1String("(trial)"), Qt::CaseInsensitive))
            continue;
        if (next >= servers.size() || servers.at(next).name != record.name ||
            servers.at(next).id != record.id)
            __builtin_trap();
        ++next;
    }
    if (next != servers.size())
        __builtin_trap();
    return 0;
}
