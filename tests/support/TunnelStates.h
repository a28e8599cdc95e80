#pragma once

#include "types/TunnelState.h"

// A published value of the given kind and cause, the rest as at start.
inline TunnelState tunnelState(TunnelState::Kind kind,
                               TunnelState::Cause cause = TunnelState::Cause::None)
{
    TunnelState state;
    state.kind = kind;
    state.cause = cause;
    return state;
}
