#pragma once

#include "types/ConnectionState.h"
#include "types/ServerData.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>

// The tunnel as every face shows it: one value, published by the connection's owner after each
// change and readable at any time. A face renders it and never asks the machinery beneath.
class TunnelState {
    Q_GADGET

public:
    // The same numbers as ConnectionState::State, which the Parts' int signals carry.
    enum class Kind : int {
        Connected = ConnectionState::Connected,
        Disconnected = ConnectionState::Disconnected,
        Connecting = ConnectionState::Connecting,
        Disconnecting = ConnectionState::Disconnecting,
        Error = ConnectionState::Error,
        Blocked = ConnectionState::Blocked,
        Reconnecting = ConnectionState::Reconnecting,
    };
    Q_ENUM(Kind)

    // Why the tunnel is in its state; None where the kind says it all.
    enum class Cause : int {
        None,
        // Connecting: the tunnel is up, and no peer has answered yet.
        WaitingForHandshake,
        // Reconnecting, or Error when that failed.
        TunnelLost,
        ServerNotAnswering,
        NoNetwork,
        // Error: what ended the attempt.
        NoHandshake,
        ConfigurationUnavailable,
        TunnelFailed,
        KillSwitchNotInForce,
        NoServer,
    };
    Q_ENUM(Cause)

    // Why the block is not in force although the switch is on; None while it is, or while the
    // switch is off.
    enum class BlockFault : int { None, HelperMissing, PermissionRefused, FirewallRefused };
    Q_ENUM(BlockFault)

    // What kept the last attempt from the tunnel tools, or a removal that may have left a tunnel.
    enum class ToolProblem : int { None, HelperMissing, PermissionRefused, RemovalFailed };
    Q_ENUM(ToolProblem)

    // What the connection does once the tunnel going now is gone: settles (idle, or blocked),
    // connects again to the location in use, or tries again after a failure (with the next
    // server where the failure was the server's).
    enum class AfterStop : int { Settle, ConnectAgain, TryAgain };
    Q_ENUM(AfterStop)

    Kind kind = Kind::Disconnected;
    Cause cause = Cause::None;
    // The member's switches, as kept in the settings.
    bool killSwitch = false;
    bool localNetwork = false;
    // What the firewall confirmed, and why a wanted block is not there.
    bool blockInForce = false;
    BlockFault blockFault = BlockFault::None;
    ToolProblem toolProblem = ToolProblem::None;
    // The location in use; an id of 0 while there is none.
    ServerData server;
    // When the tunnel in use got its first handshake; invalid while not connected.
    QDateTime since;
    ConnectionState::LinkCondition link = ConnectionState::LinkCondition::Normal;
    AfterStop afterStop = AfterStop::Settle;

    // No tunnel and nothing under way.
    bool isIdle() const
    {
        return kind == Kind::Disconnected || kind == Kind::Error || kind == Kind::Blocked;
    }
    bool hasLocation() const { return server.id > 0; }

    // A figure of the server (its latency, its favourite mark) is no change of the tunnel.
    bool operator==(const TunnelState &other) const;
    bool operator!=(const TunnelState &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(TunnelState)
