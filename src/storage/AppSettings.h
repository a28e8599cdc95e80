#pragma once

#include <QVariant>
#include <QVector>

// Everything the program remembers between runs except the password itself. Reads and writes
// are served from memory; the platform's settings store is written in a thread of its own
// (SettingsStore), so no call waits for the disk.
class AppSettings final {
public:
    enum Switch {
        TrayIcon = 0,
        Notifications = 1,
        AutoConnect = 2,
        Startup = 3,
        SetDNS = 4,
        Analytics = 5,
        CrashReports = 6,
        KillSwitch = 7,
        LocalNetwork = 8,
    };

    enum Value {
        Language = 0,
        LastServerId = 1,
        CredentialTarget = 2,
        LastEmail = 3,
        RememberPassword = 4,
    };

    static bool switchState(const Switch &key);
    static bool setSwitchState(const Switch &key, const bool &on);
    static QVariant value(const Value &key);
    static bool setValue(const Value &key, const QVariant &value);
    static QVector<int> favoriteServerIds();
    static void setFavoriteServerIds(const QVector<int> &ids);
    static void resetApplication();
    // Returns once every change made so far is in the platform's store: before the program
    // ends, and before anything reads the store behind the program's back.
    static void waitForWrites();

    static const char *organizationName() { return "Ostrel Limited"; }
    static const char *applicationName() { return "Corvane"; }

    AppSettings() = delete;
};
