/*
 * Keeps every setting in a hash under one mutex and hands writes to a background thread through
 * two counters: each change raises changes, and the writer, woken by the condition variable,
 * copies the hash, writes its differences from inStore without the lock, then sets stored. Each
 * read or write first reads the store again when no write is pending and the file's stamp differs
 * from the last one seen. waitForWrites and the destructor wait on the same condition variable for
 * stored to reach changes.
 */
#include "storage/SettingsStore.h"

#include "platform/PrivateFile.h"
#include "types/LogCategories.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QSettings>

SettingsStore::SettingsStore(const QString &organization, const QString &application)
    : organization(organization)
    , application(application)
{
    // Read before the writer starts, in the constructor: the settings library's own statics are
    // then made before this object and outlive it, so the destructor may still write.
    std::lock_guard<std::mutex> guard(lock);
    storeFile = QSettings(QSettings::NativeFormat, QSettings::UserScope, organization, application)
                    .fileName();
    readStore();
    // The thread starts after the first read and while the constructor still holds the lock, so it
    // cannot see a half-filled hash.
    writer = std::thread([this] { writeWhileRunning(); });
}

SettingsStore::~SettingsStore()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock so the writer, whose wait reads it, cannot miss the wake-up.
        stopping = true;
    }
    wake.notify_all();
    // The writer ends only once stored equals changes, so join returns after every pending change
    // is written.
    writer.join();
}

QVariant SettingsStore::value(const QString &key)
{
    std::lock_guard<std::mutex> guard(lock);
    readStoreIfChangedOutside();
    return values.value(key);
}

QStringList SettingsStore::childGroups(const QString &group)
{
    std::lock_guard<std::mutex> guard(lock);
    readStoreIfChangedOutside();
    const QString prefix = group + QLatin1Char('/');
    QStringList groups;
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        if (!entry.key().startsWith(prefix))
            continue;
        const QString below = entry.key().mid(prefix.size());
        const int slash = below.indexOf(QLatin1Char('/'));
        // slash > 0 leaves out keys directly under the prefix: "favorites/ids/size" gives no
        // group, "favorites/ids/2/id" gives "2".
        if (slash > 0 && !groups.contains(below.left(slash)))
            groups.append(below.left(slash));
    }
    return groups;
}

void SettingsStore::setValue(const QString &key, const QVariant &value)
{
    std::lock_guard<std::mutex> guard(lock);
    readStoreIfChangedOutside();
    values.insert(key, value);
    changed();
}

void SettingsStore::removeGroup(const QString &group)
{
    std::lock_guard<std::mutex> guard(lock);
    readStoreIfChangedOutside();
    const QString prefix = group + QLatin1Char('/');
    for (auto entry = values.begin(); entry != values.end();) {
        // The group's own key goes too, not only those under it.
        if (entry.key() == group || entry.key().startsWith(prefix))
            entry = values.erase(entry);
        else
            ++entry;
    }
    changed();
}

void SettingsStore::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    // No reading first: the writer then removes every key inStore lists.
    values.clear();
    changed();
}

void SettingsStore::waitForWrites()
{
    std::unique_lock<std::mutex> guard(lock);
    // Returns at once when nothing is pending; changes made while waiting are waited for too.
    wake.wait(guard, [this] { return stored == changes; });
}

// The registry has no file: its stamp never changes, and only the program writes it.
SettingsStore::Stamp SettingsStore::stampOfStore() const
{
    const QFileInfo file(storeFile);
    if (!file.exists())
        return {};
    return {file.size(), file.lastModified().toMSecsSinceEpoch(),
            file.birthTime().toMSecsSinceEpoch()};
}

void SettingsStore::readStore()
{
    const QSettings store(QSettings::NativeFormat, QSettings::UserScope, organization, application);
    values.clear();
    for (const QString &key : store.allKeys())
        values.insert(key, store.value(key));
    // Mirrors what was read, so the next write sends only keys that differ from it.
    inStore = values;
    knownStamp = stampOfStore();
}

// Changes of the program's own still waiting are newer than anything in the store.
void SettingsStore::readStoreIfChangedOutside()
{
    // Reading while writes wait would replace newer values in memory with older ones from the
    // file: with changes at 4 and stored at 3, no reading happens until the writer reaches 4.
    if (stored == changes && !(stampOfStore() == knownStamp))
        readStore();
}

void SettingsStore::changed()
{
    ++changes;
    wake.notify_all();
}

void SettingsStore::writeWhileRunning()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return stopping || stored != changes; });
        // Reached only when stopping with nothing left to write.
        if (stored == changes)
            return;
        // Marks which change the snapshot covers; changes made during the unlocked write leave
        // changes above it, and the loop runs again.
        const quint64 writing = changes;
        const QHash<QString, QVariant> snapshot = values;
        const QHash<QString, QVariant> before = inStore;
        guard.unlock();
        const bool written = writeToStore(snapshot, before);
        const Stamp stamp = stampOfStore();
        guard.lock();
        if (written)
            inStore = snapshot;
        else
            qCWarning(lcApp).noquote() << "The settings could not be written to" << storeFile;
        stored = writing;
        knownStamp = stamp;
        wake.notify_all();
    }
}

// The values that differ from the store's are set, each in place, and those gone are removed;
// the rest is left alone.
bool SettingsStore::writeToStore(const QHash<QString, QVariant> &snapshot,
                                 const QHash<QString, QVariant> &before) const
{
    // The settings hold the member's e-mail address.
    Platform::keepPrivate(storeFile);
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, organization, application);
    // A key known in the store but no longer in memory was removed by clear or removeGroup.
    for (auto entry = before.cbegin(); entry != before.cend(); ++entry) {
        if (!snapshot.contains(entry.key()))
            store.remove(entry.key());
    }
    for (auto entry = snapshot.cbegin(); entry != snapshot.cend(); ++entry) {
        const auto stored = before.constFind(entry.key());
        // For example before {a:1, b:2} and snapshot {a:1, b:3, c:4}: only b and c are set, and a
        // is untouched.
        if (stored == before.cend() || *stored != entry.value())
            store.setValue(entry.key(), entry.value());
    }
    store.sync();
    return store.status() == QSettings::NoError;
}
