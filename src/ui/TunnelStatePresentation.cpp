/*
 * Turns a TunnelState into what the interface shows: the status pill, status line, connect button
 * caption, tray text and action, change notifications, error explanations and JSON status fields.
 * Each text is a Words pair of translation key and English fallback, and say resolves one through
 * the language manager and fills %1 with a location. For the pill and the tray status, the link
 * condition (unstable, no network) is checked before the tunnel kind. The functions share only the
 * constant Words defined at the top.
 */
#include "ui/TunnelStatePresentation.h"

#include "i18n/LanguageManager.h"
#include "widgets/Theme.h"

#include <QJsonValue>
#include <QMetaEnum>

namespace TunnelStatePresentation {

namespace {

using Kind = TunnelState::Kind;
using Cause = TunnelState::Cause;
using Fault = TunnelState::BlockFault;
using Link = ConnectionState::LinkCondition;

// Texts used by more than one function below, so the pill, status line, button and tray read
// alike.
const Words connected{"status.connected", "Connected"};
const Words disconnected{"status.disconnected", "Disconnected"};
const Words connecting{"status.connecting", "Connecting..."};
const Words disconnecting{"status.disconnecting", "Disconnecting..."};
const Words reconnecting{"status.reconnecting", "Reconnecting..."};
const Words blocked{"status.blocked", "Blocked by kill switch"};
const Words unstable{"status.unstable", "Connection unstable"};
const Words noNetwork{"status.nonetwork", "No network"};
const Words connect{"action.connect", "Connect"};
const Words disconnect{"action.disconnect", "Disconnect"};

QColor color(const char *name)
{
    return QColor(QLatin1String(name));
}

// Warning pills have no border colour (an invalid QColor) and always carry the warning icon.
Pill warningPill(const Words &words, const char *text, const char *fill)
{
    return {words, color(text), color(fill), QColor(), Icon::Warning};
}

// "WaitingForHandshake" as "waiting-for-handshake".
QString dashed(const char *key)
{
    QString text;
    // The first character never gets a dash before it. Every character is lower-cased, so each
    // capital after the first starts a new dashed word.
    for (const char *c = key; *c; ++c) {
        if (QChar::isUpper(uchar(*c)) && c != key)
            text += QLatin1Char('-');
        text += QChar(uchar(*c)).toLower();
    }
    return text;
}

template <typename Enum> QString enumCode(Enum value)
{
    // fromType needs the enum registered with Qt's meta-object system; the key is the enumerator's
    // name as declared.
    return dashed(QMetaEnum::fromType<Enum>().valueToKey(int(value)));
}

Words causeWords(const TunnelState &state)
{
    // KillSwitchNotInForce is explained by the block fault; None and WaitingForHandshake have no
    // text and give empty words.
    switch (state.cause) {
    case Cause::NoHandshake:
        return {"error.reason.noHandshake", "The server did not answer the tunnel."};
    case Cause::TunnelLost:
        return {"error.reason.tunnelLost", "The tunnel was lost and could not be made again."};
    case Cause::ServerNotAnswering:
        return {"error.reason.serverNotAnswering", "The server stopped answering."};
    case Cause::NoNetwork:
        return {"error.reason.noNetwork", "No network: Corvane connects once it is back."};
    case Cause::ConfigurationUnavailable:
        return {"error.reason.configurationUnavailable", "No server could give a connection."};
    case Cause::TunnelFailed:
        return {"error.reason.tunnelFailed", "The tunnel could not be started."};
    case Cause::KillSwitchNotInForce:
        return blockFault(state.blockFault);
    case Cause::NoServer:
        return {"error.reason.noServer", "No location to connect to."};
    case Cause::None:
    case Cause::WaitingForHandshake:
        break;
    }
    return {};
}

} // namespace

QString say(const LanguageManager *languages, const Words &words, const QString &location)
{
    // Empty words give an empty string rather than a lookup.
    if (words.isEmpty())
        return QString();
    const QString text =
        textWithFallback(languages, QLatin1String(words.key), QString::fromUtf8(words.english));
    // %1 is filled only when the text has one, so QString::arg never runs on text without a
    // placeholder.
    return text.contains(QLatin1String("%1")) ? text.arg(location) : text;
}

Pill pill(const TunnelState &state)
{
    // The link condition wins over the kind. For example, Connected with an unstable link shows
    // the unstable warning, not Protected.
    switch (state.link) {
    case Link::Unstable:
        return warningPill(unstable, Theme::unstableText, Theme::unstableFill);
    case Link::NoNetwork:
        return warningPill(noNetwork, Theme::noNetworkText, Theme::noNetworkFill);
    case Link::Normal:
        break;
    }
    switch (state.kind) {
    case Kind::Connected:
        return {{"status.protected", "Protected"},
                Qt::white,
                color(Theme::accentFill),
                QColor(),
                Icon::Shield};
    case Kind::Disconnected:
        return {{"status.notsecure", "Connection not secure"},
                color(Theme::notSecureText),
                color(Theme::notSecureFill),
                color(Theme::notSecureBorder),
                Icon::Warning};
    case Kind::Connecting:
        return {connecting, Qt::white, color(Theme::changingFill), QColor(), Icon::Shield};
    case Kind::Reconnecting:
        return {reconnecting, Qt::white, color(Theme::changingFill), QColor(), Icon::Shield};
    case Kind::Disconnecting:
        return {disconnecting, Qt::white, color(Theme::changingFill), QColor(), Icon::Shield};
    case Kind::Blocked:
        return warningPill(blocked, Theme::blockedText, Theme::blockedFill);
    case Kind::Error:
        break;
    }
    // Error, or any kind not handled above, gets the error pill.
    return warningPill({"status.error", "Connection Error"}, Theme::errorText, Theme::errorFill);
}

Words statusLine(const TunnelState &state)
{
    switch (state.kind) {
    case Kind::Connected:
        return connected;
    case Kind::Connecting:
        return connecting;
    case Kind::Reconnecting:
        return reconnecting;
    case Kind::Disconnecting:
        return disconnecting;
    case Kind::Disconnected:
    case Kind::Blocked:
    case Kind::Error:
        break;
    }
    // Blocked and Error read as disconnected here; the pill and problem tell them apart.
    return disconnected;
}

Words connectButtonName(const TunnelState &state)
{
    // Reconnecting still offers Disconnect; while connecting or disconnecting, the caption names
    // the step in progress.
    switch (state.kind) {
    case Kind::Connected:
    case Kind::Reconnecting:
        return disconnect;
    case Kind::Connecting:
        return connecting;
    case Kind::Disconnecting:
        return disconnecting;
    case Kind::Disconnected:
    case Kind::Blocked:
    case Kind::Error:
        break;
    }
    return connect;
}

// A connection being made again turns as one being made; a blocked machine has no tunnel.
int animationState(TunnelState::Kind kind)
{
    switch (kind) {
    case Kind::Reconnecting:
        return ConnectionState::Connecting;
    case Kind::Blocked:
        return ConnectionState::Disconnected;
    default:
        // All other kinds pass through as their integer value.
        return int(kind);
    }
}

Words problem(const TunnelState &state)
{
    // Only an Error state has a problem. A tool problem is named first; without one, the cause
    // explains it.
    if (state.kind != Kind::Error)
        return {};
    switch (state.toolProblem) {
    case TunnelState::ToolProblem::HelperMissing:
        return {"error.helperMissing", "Corvane's system service is not installed or not running."};
    case TunnelState::ToolProblem::PermissionRefused:
        return {"error.helperRefused", "Permission to manage the VPN connection was refused."};
    case TunnelState::ToolProblem::RemovalFailed:
        return {"error.removalFailed", "The VPN tunnel could not be removed: it may still be up."};
    case TunnelState::ToolProblem::None:
        break;
    }
    return causeWords(state);
}

Words blockFault(TunnelState::BlockFault fault)
{
    switch (fault) {
    case Fault::HelperMissing:
        return {"killswitch.notInForce.helperMissing",
                "Block not in force: system service missing"};
    case Fault::PermissionRefused:
        return {"killswitch.notInForce.refused", "Block not in force: permission refused"};
    case Fault::FirewallRefused:
        return {"killswitch.notInForce.firewall", "Block not in force: the firewall refused it"};
    case Fault::None:
        break;
    }
    return {};
}

Words trayStatus(const TunnelState &state)
{
    // No network beats every kind. An unstable link is shown only while connected, and other kinds
    // fall to their own text or to none.
    if (state.link == Link::NoNetwork)
        return noNetwork;
    if (state.link == Link::Unstable && state.kind == Kind::Connected)
        return unstable;
    switch (state.kind) {
    case Kind::Connected:
        return {"tray.connectedTo", "Connected to %1"};
    case Kind::Blocked:
        return blocked;
    case Kind::Reconnecting:
        return reconnecting;
    default:
        break;
    }
    return {};
}

TrayAction trayConnectAction(const TunnelState &state)
{
    // The flag is false while connecting or disconnecting and true otherwise, pairing with the
    // same caption as connectButtonName.
    switch (state.kind) {
    case Kind::Connected:
    case Kind::Reconnecting:
        return {disconnect, true};
    case Kind::Connecting:
        return {connecting, false};
    case Kind::Disconnecting:
        return {disconnecting, false};
    case Kind::Disconnected:
    case Kind::Blocked:
    case Kind::Error:
        break;
    }
    return {connect, true};
}

Words notification(const TunnelState &now, const TunnelState &before)
{
    // Only a change of kind is announced, so a new cause within the same kind stays silent.
    if (now.kind == before.kind)
        return {};
    switch (now.kind) {
    case Kind::Connected:
        return {"tray.connectedTo", "Connected to %1"};
    case Kind::Connecting:
        return {"tray.connectingTo", "Connecting to %1"};
    case Kind::Disconnecting:
        return {"tray.disconnectingFrom", "Disconnecting from %1"};
    case Kind::Error:
        return {"tray.cannotConnectTo", "Cannot connect to %1"};
    case Kind::Reconnecting:
        // A server that stopped answering is told with the one that takes over; a network that
        // went, by the pill.
        if (now.cause == Cause::TunnelLost)
            return {"tray.reconnecting", "Connection to %1 lost: reconnecting"};
        return {};
    case Kind::Disconnected:
    case Kind::Blocked:
        break;
    }
    // Only where a tunnel was up or on its way out: a block put or lifted around a request is no
    // disconnect.
    const bool tunnelWent = before.kind == Kind::Connected || before.kind == Kind::Disconnecting ||
                            before.kind == Kind::Reconnecting;
    if (tunnelWent)
        return {"tray.disconnectedFrom", "Disconnected from %1"};
    return {};
}

QString code(TunnelState::Kind kind)
{
    return enumCode(kind);
}

QString code(TunnelState::Cause cause)
{
    return enumCode(cause);
}

QJsonObject statusFields(const TunnelState &state)
{
    // The kind and cause appear as dashed codes, such as waiting-for-handshake. connectedSince is
    // an ISO date when set and JSON null otherwise.
    return {{QStringLiteral("state"), code(state.kind)},
            {QStringLiteral("reason"), code(state.cause)},
            {QStringLiteral("killSwitch"), state.killSwitch},
            {QStringLiteral("blockInForce"), state.blockInForce},
            {QStringLiteral("localNetwork"), state.localNetwork},
            {QStringLiteral("connectedSince"),
             state.since.isValid() ? QJsonValue(state.since.toString(Qt::ISODate)) : QJsonValue()}};
}

Words connectFailure(const TunnelState &state)
{
    // Falls back to the tunnel-failed text whenever problem gives nothing, including every kind
    // other than Error.
    const Words why = problem(state);
    return why.isEmpty() ? Words{"error.reason.tunnelFailed", "The tunnel could not be started."}
                         : why;
}

} // namespace TunnelStatePresentation
