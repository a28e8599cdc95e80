#pragma once

#include <QtGlobal>

// The bytes a tunnel received and sent since it came up; not valid where nothing could be read.
struct TransferTotals {
    quint64 received = 0;
    quint64 sent = 0;
    bool valid = false;
};
