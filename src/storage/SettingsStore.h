#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <condition_variable>
#include <mutex>
#include <thread>

// The program's settings in memory, with the platform's store (an INI file on Linux, the
// registry on Windows) written in a thread of its own: a read or a write never waits for the
// disk. Writes reach the store in the order they were made; when several wait, the latest
// values are written once. A store that changed behind the program's back (a file the member
// edited, a test's fixture) is read again at the next use, once no write of the program's own
// is waiting. Only what changed is written, each value replaced in place, and the store is never
// emptied first: a program ended in the middle of a write leaves every other value as it was.
// Keys are QSettings keys: "group/key".
class SettingsStore final {
public:
    SettingsStore(const QString &organization, const QString &application);
    // Writes what is still waiting, then ends the writing thread.
    ~SettingsStore();

    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    QVariant value(const QString &key);
    // The names of the groups directly under group, as QSettings::childGroups gives them.
    QStringList childGroups(const QString &group);
    void setValue(const QString &key, const QVariant &value);
    // The group and everything under it.
    void removeGroup(const QString &group);
    void clear();
    // Returns once every change made so far is in the store.
    void waitForWrites();

private:
    // A file's identity as seen from outside; every write of the store makes a new one.
    struct Stamp {
        qint64 size = -1;
        qint64 modifiedMs = 0;
        qint64 bornMs = 0;
        bool operator==(const Stamp &other) const
        {
            return size == other.size && modifiedMs == other.modifiedMs && bornMs == other.bornMs;
        }
    };

    Stamp stampOfStore() const;
    // Called with the lock held.
    void readStore();
    void readStoreIfChangedOutside();
    void changed();
    void writeWhileRunning();
    bool writeToStore(const QHash<QString, QVariant> &snapshot,
                      const QHash<QString, QVariant> &before) const;

    const QString organization;
    const QString application;
    QString storeFile;
    std::mutex lock;
    std::condition_variable wake;
    QHash<QString, QVariant> values;
    // What the store holds, as last read or written.
    QHash<QString, QVariant> inStore;
    // Changes made in memory, and how many of them the store holds.
    quint64 changes = 0;
    quint64 stored = 0;
    Stamp knownStamp;
    bool stopping = false;
    std::thread writer;
};
