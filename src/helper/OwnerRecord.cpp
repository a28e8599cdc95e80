/*
 * Keeps the helper's record of the tunnel, the block and their owner's uid in a small "key=value"
 * file. load reads the file through readRecord, keeps the owner only when the file names
 * everything the machine shows, and writes the result back at once. set replaces all three values
 * and writes them. QSaveFile replaces the file whole, so a reader sees either the old record or
 * the new one.
 */
#include "helper/OwnerRecord.h"

#include "types/LogCategories.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>

namespace {

// Far more than "owner=4294967295\ntunnel=1\nblock=1\n".
constexpr qint64 maximumRecordSize = 256;

struct Recorded {
    bool tunnel = false;
    bool block = false;
    std::optional<uint> owner;
};

// Every line is "key=value"; a record that does not read whole counts as no record.
std::optional<Recorded> readRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte past the limit is read so that a file of exactly 256 bytes is accepted and a longer
    // one is not: a 300-byte file reads 257 bytes and counts as no record.
    const QByteArray text = file.read(maximumRecordSize + 1);
    if (text.size() > maximumRecordSize)
        return std::nullopt;
    Recorded recorded;
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        const int equals = line.indexOf('=');
        const QByteArray key = line.left(equals);
        const QByteArray value = line.mid(equals + 1);
        bool isNumber = false;
        const uint number = value.toUInt(&isNumber);
        // A line without '=' is refused here. So is an empty or non-numeric value ("owner=") and a
        // number past the uint range.
        if (equals < 0 || !isNumber)
            return std::nullopt;
        // A repeated key is not refused: the last one wins, so "tunnel=1\ntunnel=0" reads as no
        // tunnel. An empty file reads as a record holding nothing, with no owner.
        if (key == "owner")
            recorded.owner = number;
        else if (key == "tunnel")
            recorded.tunnel = number != 0;
        else if (key == "block")
            recorded.block = number != 0;
        else
            return std::nullopt;
    }
    return recorded;
}

} // namespace

OwnerRecord::OwnerRecord(const QString &path)
    : path(path)
{}

void OwnerRecord::load(bool tunnelPresent, bool blockPresent)
{
    const std::optional<Recorded> recorded = readRecord(path);
    tunnelUp = tunnelPresent;
    blockInForce = blockPresent;
    // One owner holds both: a tunnel or block the record does not name is nobody's, and so is
    // whatever stands beside it.
    const bool allRecorded =
        recorded && (!tunnelPresent || recorded->tunnel) && (!blockPresent || recorded->block);
    // With "tunnel=1\nowner=1000" on file and both a tunnel and a block present, the block is
    // unrecorded, so neither has an owner. The recorded flags serve only this check: tunnelUp and
    // blockInForce always come from the machine.
    ownerUid = allRecorded && holdsAnything() ? recorded->owner : std::nullopt;
    if (holdsAnything() && !ownerUid)
        qCWarning(lcHelper) << "Found a tunnel or block in force with no record of its owner:"
                            << "tunnel" << tunnelUp << "block" << blockInForce;
    // Writing at once replaces a stale, oversized or unreadable file with what is actually in
    // force.
    write();
}

void OwnerRecord::set(bool tunnel, bool block, std::optional<uint> owner)
{
    tunnelUp = tunnel;
    blockInForce = block;
    // An owner with nothing held is dropped, so set(false, false, 1000) writes no owner line.
    ownerUid = holdsAnything() ? owner : std::nullopt;
    write();
}

void OwnerRecord::write() const
{
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QByteArray text = "tunnel=" + QByteArray::number(int(tunnelUp)) +
                          "\nblock=" + QByteArray::number(int(blockInForce)) + '\n';
        if (ownerUid)
            text += "owner=" + QByteArray::number(*ownerUid) + '\n';
        // A short write or a failed commit leaves the previous file as it was.
        written = file.write(text) == text.size() && file.commit();
    }
    if (!written)
        qCWarning(lcHelper).noquote() << "The owner record could not be written to" << path;
}
