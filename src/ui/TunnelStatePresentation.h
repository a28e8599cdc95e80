#pragma once

#include "types/TunnelState.h"

#include <QColor>
#include <QJsonObject>
#include <QString>

#include <optional>

class LanguageManager;

// The one place where the published tunnel state becomes words, colours and icons: the home
// page, the tray, the notifications and the command line all render it through here, so that
// no two faces can say a state differently.
namespace TunnelStatePresentation {

// A text of the catalogue, with the English it falls back to; "%1" stands for the location.
struct Words {
    const char *key = nullptr;
    const char *english = nullptr;

    bool isEmpty() const { return key == nullptr; }
};

// The words in the member's language, the location put in where they have a place for it.
QString say(const LanguageManager *languages, const Words &words,
            const QString &location = QString());

enum class Icon { Shield, Warning };

// The pill above the connect button.
struct Pill {
    Words words;
    QColor text;
    QColor fill;
    // Invalid where the pill has none.
    QColor border;
    Icon icon = Icon::Warning;
};

// The pill says the state, or the link's condition where that says more.
Pill pill(const TunnelState &state);
// The line under the connect button.
Words statusLine(const TunnelState &state);
// What pressing the connect button does now, for a screen reader.
Words connectButtonName(const TunnelState &state);
// The picture the connect button shows (a ConnectionState number).
int animationState(TunnelState::Kind kind);
// Why an attempt ended in Error or could not reach the tools; empty where nothing says more.
Words problem(const TunnelState &state);
// Why a wanted block is not in force; empty while it is.
Words blockFault(TunnelState::BlockFault fault);

// The tray menu's status line; empty where it names the location alone.
Words trayStatus(const TunnelState &state);
struct TrayAction {
    Words words;
    bool enabled = true;
};
// The tray menu's connect entry.
TrayAction trayConnectAction(const TunnelState &state);
// What the desktop is told of a change: once per change of kind, and a Disconnected only where a
// tunnel went.
Words notification(const TunnelState &now, const TunnelState &before);

// The command line's codes for scripts: "waiting-for-handshake" for WaitingForHandshake.
QString code(TunnelState::Kind kind);
QString code(TunnelState::Cause cause);
// The state's fields of `corvane status --json`.
QJsonObject statusFields(const TunnelState &state);
// Why a connect from the command line failed, in the member's words.
Words connectFailure(const TunnelState &state);

} // namespace TunnelStatePresentation
