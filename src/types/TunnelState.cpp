/*
 * Gives TunnelState an equality that compares it field by field.
 */
#include "types/TunnelState.h"

// The server counts as the same by id, name, city and hostname alone; its other fields make no
// difference.
bool TunnelState::operator==(const TunnelState &other) const
{
    return kind == other.kind && cause == other.cause && killSwitch == other.killSwitch &&
           localNetwork == other.localNetwork && blockInForce == other.blockInForce &&
           blockFault == other.blockFault && toolProblem == other.toolProblem &&
           server.id == other.server.id && server.name == other.server.name &&
           server.city == other.server.city && server.hostname == other.server.hostname &&
           since == other.since && link == other.link && afterStop == other.afterStop;
}
