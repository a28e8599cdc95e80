#pragma once

#include <QtGlobal>

namespace Platform {

// Whether the process at the other end of a local socket (a Unix socket on Linux, a named pipe
// on Windows) runs as the same user as this one; false when that cannot be told.
bool peerIsSameUser(qintptr socketDescriptor);

} // namespace Platform
