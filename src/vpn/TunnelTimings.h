#pragma once

// How often the tunnel is read and how long its parts may take; tests shorten them.
struct TunnelTimings {
    int statusPollMs = 3000;
    int clockTickMs = 1000;
    // How long the removal before an install and each traffic poll may block.
    int toolTimeoutMs = 5000;
    // WireGuard gives up on a session with no handshake for 180 s: sending into such a session
    // with nothing coming back means the server no longer answers.
    int staleHandshakeSeconds = 180;
    // A tunnel stale this much longer is given up for another server.
    int staleGiveUpMs = 30000;
    // After the tunnel came up: how often its first handshake is looked for where nobody
    // announces it, and how long.
    int handshakePollMs = 500;
    int handshakeTimeoutMs = 10000;
};
