#pragma once

#include "vpn/TunnelTools.h"

#include <QDBusPendingCall>
#include <QVariantList>

#include <functional>
#include <optional>

class HelperProxy;
class QDBusMessage;

// Asks the system helper (corvane-helper, on the system bus) for every privileged step: the
// client of a member who has no rights of their own.
class HelperTunnelTools final : public TunnelTools {
    Q_OBJECT

public:
    explicit HelperTunnelTools(QObject *parent = nullptr);

    // An install may wait for the member to authenticate.
    static constexpr int installTimeoutMs = 120000;

    bool install(const QByteArray &configText) override;
    void remove() override;
    bool removeNow(int timeoutMs) override;
    void readTransfer(int timeoutMs) override;
    void readHandshakes(int timeoutMs) override;
    void putKillSwitch(const Platform::KillSwitchRules &rules) override;
    void liftKillSwitch() override;
    bool liftKillSwitchNow(int timeoutMs) override;
    // The helper watches the tunnel it holds and signals each new handshake.
    bool announcesHandshakes() const override { return true; }

private:
    // One firewall call at a time: the helper authorises each call on its own, so a block asked
    // for before a lift could otherwise be put after it, while the member types a password.
    struct FirewallStep {
        const char *method;
        std::function<QDBusPendingCall()> call;
        void (TunnelTools::*answer)(bool);
    };
    void queueFirewallStep(const FirewallStep &step);
    void runNextFirewallStep();

    // Waits for the answer to a call the proxy made, as long as the proxy's time-out.
    QDBusMessage answerOf(const char *method, QDBusPendingCall pending);
    // Asks the helper how the tunnel stands; take has whether it is up (false also when the
    // call failed) and the answer's values.
    void readStatus(int timeoutMs, const std::function<void(bool up, const QVariantList &)> &take);
    void whenAnswered(const QDBusPendingCall &pending,
                      const std::function<void(const QDBusMessage &)> &handle);
    // Notes why a call failed, with a log line that names it; true when it did not.
    bool noteOutcome(const char *method, const QDBusMessage &reply);
    // The proxy, with the time-out its next call waits.
    HelperProxy *helper(int timeoutMs);
    // The helper said its tunnel changed: the client whose tunnel it is reads what changed.
    void readChangedTunnel();

    // How long a read the helper's word prompted may take.
    static constexpr int statusTimeoutMs = 5000;

    HelperProxy *proxy;
    // Whether the helper holds a tunnel this client installed.
    bool holdsOurTunnel = false;
    QList<FirewallStep> firewallSteps;
    std::optional<QDBusPendingCall> firewallCallInFlight;
};
