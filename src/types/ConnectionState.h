#pragma once

// The tunnel's state as every screen shows it; carried as a plain int in signals and slots.
namespace ConnectionState {

enum State : int {
    Connected = 0,
    Disconnected = 1,
    Connecting = 2,
    Disconnecting = 3,
    Error = 4,
    // No tunnel, and the kill switch's block stops every other connection.
    Blocked = 5,
    // The tunnel was lost or cannot carry traffic for now; the connection is being made again.
    Reconnecting = 6,
};

// What the pill says beside the tunnel's state: a tunnel the server no longer answers, or no
// network at all.
enum class LinkCondition : int {
    Normal = 0,
    Unstable = 1,
    NoNetwork = 2,
};

} // namespace ConnectionState
