#pragma once

#include "types/TransferTotals.h"

#include <QString>
#include <QtGlobal>

// What the tunnel tool prints of a running tunnel, read into numbers. The tool's output is
// trusted no further than its shape: a field that is not a whole number spoils the reading.
namespace WireGuardReadings {

using TransferTotals = ::TransferTotals;

// Sums the counters of every peer line: key, received and sent bytes, separated by tabs. A field
// that is not a whole number, or a sum past 64 bits, makes the whole reading invalid.
TransferTotals readTotals(const QString &output);

// The newest handshake of any peer in seconds since the epoch, 0 for none yet; -1 when the
// output is not the tool's.
qint64 latestHandshake(const QString &output);

} // namespace WireGuardReadings
