#pragma once

#include "platform/KernelInterfaces.h"
#include "vpn/TunnelTimings.h"
#include "vpn/WireGuardReadings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <optional>

class QTimer;
class TunnelTools;

// Measures the tunnel that is up: how long it has been up, the bytes it moves between polls, and
// whether its server still answers. It reads through the tunnel's tools, one reading of each
// kind at a time; a reading asked for before the tunnel changed is dropped.
class TrafficMeter : public QObject {
    Q_OBJECT

public:
    TrafficMeter(TunnelTools *tools, const QString &tunnelName, QObject *parent = nullptr);

    void setTimings(const TunnelTimings &newTimings);
    // A tunnel came up: the clock and the poll start from zero.
    void start();
    // The tunnel is going: nothing more of it is read or told.
    void stop();

    // Whether a page shows the time and rates. The clock ticks only while one does; shown again,
    // it tells the time at once. Unseen, the poll reads the kernel's interface counters where it
    // can instead of running the tunnel tool: enough to watch the tunnel's health, and nothing
    // to spawn.
    void setFiguresShown(bool shown);
    // The bytes the tunnel received and sent: its interface's counters where the system has
    // them, else the tool's last reading; zeros while no tunnel is up.
    WireGuardReadings::TransferTotals trafficTotals() const;
    // The time the bytes of the last updateDownloadSpeed and updateUploadSpeed were counted in.
    qint64 transferIntervalMs() const { return lastTransferIntervalMs; }
    bool isTunnelStale() const { return tunnelStale; }
    // Whether a reading has been asked of the tool and not answered yet.
    bool isReading() const { return transferAskedFor || handshakesAskedFor; }
    // Reads the handshakes at once rather than at the next poll (after a resume, a new route).
    void checkHealthNow();

    // While the tunnel's first handshake is awaited, the handshake readings are the waiter's:
    // firstHandshakeRead gives each, and none is judged for health.
    void setAwaitingFirstHandshake(bool awaiting);
    // Asks for the handshakes; false while a reading of them is still under way.
    bool readHandshakes();

signals:
    // The bytes counted since the previous reading, over transferIntervalMs().
    void updateDownloadSpeed(quint64 bytesPerSec);
    void updateUploadSpeed(quint64 bytesPerSec);
    void connectionTimeUpdated(int totalSeconds);
    void tunnelHealthChanged(bool stale);
    // The tunnel stayed stale for staleGiveUpMs: its server no longer answers.
    void tunnelDead();
    // The tool no longer finds the tunnel, three polls in a row.
    void tunnelNotFound();
    // The peers' latest handshake, seconds since the epoch (0 none yet, -1 unreadable).
    void firstHandshakeRead(qint64 latestHandshake);

public slots:
    // A poll and a tick, as statusTimer and connectionTimer run them.
    void checkConnectionStatus();
    void updateConnectionTimer();

private:
    bool pollInterfaceCounters();
    void noteTraffic(bool received, bool sent);
    void updateHealth();
    void setTunnelStale(bool stale);
    // Notes a reading asked for now; false while one of its kind is still under way.
    bool askReading(std::optional<int> &askedFor);
    // Takes the answer to a reading in; true when it is of the tunnel running now.
    bool takeReading(std::optional<int> &askedFor);
    void transferAnswered(const WireGuardReadings::TransferTotals &totals);
    void handshakesAnswered(qint64 latest);

    TunnelTools *tools;
    const QString tunnelName;
    TunnelTimings timings;
    bool running = false;
    bool figuresShown = true;
    bool awaitingFirstHandshake = false;
    QTimer *statusTimer;
    QTimer *connectionTimer;
    QTimer *giveUpTimer;
    QElapsedTimer connectedTimer;
    int tunnelsStarted = 0;
    std::optional<int> transferAskedFor;
    std::optional<int> handshakesAskedFor;
    // Since the tunnel came up: the rates are measured between the readings it times. When the
    // reading under way and the last one taken in were asked for, on that clock.
    QElapsedTimer tunnelClock;
    qint64 transferAskedAtMs = 0;
    qint64 lastReadingAtMs = 0;
    qint64 lastTransferIntervalMs = 0;
    quint64 lastReceivedBytes = 0;
    quint64 lastSentBytes = 0;
    int failedStatusChecks = 0;
    // What the last poll saw move, for the health check.
    bool lastPollReceived = false;
    bool lastPollSent = false;
    qint64 tunnelUpSinceEpoch = 0;
    bool tunnelStale = false;
    std::optional<Platform::InterfaceCounters> lastInterfaceCounters;
    // Whether the interface sent anything since it last received, for the health check.
    bool interfaceSentSinceReceived = false;
    // The tool's counters moved unseen while the interface's were read: its next reading is only
    // a new base for the rates.
    bool transferBaseOutdated = false;
};
