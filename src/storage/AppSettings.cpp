/*
 * Maps the program's enum-keyed switches and values, and the favourite server list, onto one
 * shared SettingsStore, under "data1/<number>" and "data2/<number>" keys and a QSettings-style
 * array. The Startup switch goes past the store to the platform's startup entry. Writes skip
 * values already stored unchanged, apart from the credential target, which is stored encoded
 * through Scramble. resetApplication clears the vault entry named by the stored target before it
 * empties the store.
 */
#include "storage/AppSettings.h"

#include "platform/StartupEntry.h"
#include "storage/CredentialVault.h"
#include "storage/Scramble.h"
#include "storage/SettingsStore.h"

#include <algorithm>

namespace {

// A function-local static: built on first use, so the store's thread starts only when settings are
// first touched, and destroyed at program exit.
SettingsStore &store()
{
    static SettingsStore settings(QString::fromLatin1(AppSettings::organizationName()),
                                  QString::fromLatin1(AppSettings::applicationName()));
    return settings;
}

QString switchKey(AppSettings::Switch key)
{
    // For example KillSwitch (7) lives under "data1/7": renumbering an enumerator moves its
    // setting to another key.
    return QStringLiteral("data1/") + QString::number(key);
}

QString valueKey(AppSettings::Value key)
{
    return QStringLiteral("data2/") + QString::number(key);
}

const QString favoritesArray = QStringLiteral("favorites/ids");

QString favoriteIdKey(int index)
{
    // The settings library's own array layout: entries counted from 1.
    return favoritesArray + QLatin1Char('/') + QString::number(index + 1) + QStringLiteral("/id");
}

// The file is input like any other: only what this program writes for "on" reads as on.
bool isTrue(const QVariant &stored)
{
    // A bool set during this run compares directly; text read from the file must be "true" (in any
    // case) or "1". Anything else, an absent key included, reads as off.
    if (stored.type() == QVariant::Bool)
        return stored.toBool();
    const QString text = stored.toString();
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
           text == QLatin1String("1");
}

// Every write replaces the whole file: a value already stored is left alone.
void writeIfChanged(const QString &key, const QVariant &value)
{
    const QVariant stored = store().value(key);
    // An absent key is always written, even for a value such as false, so the key then exists in
    // the store.
    if (stored.isValid() && stored == value)
        return;
    store().setValue(key, value);
}

} // namespace

bool AppSettings::switchState(const Switch &key)
{
    // Read from the platform each time rather than from the store.
    if (key == Startup)
        return Platform::startupEntryExists();
    return isTrue(store().value(switchKey(key)));
}

bool AppSettings::setSwitchState(const Switch &key, const bool &on)
{
    if (key == Startup) {
        Platform::setStartupEntry(on);
        return true;
    }
    writeIfChanged(switchKey(key), on);
    return true;
}

QVariant AppSettings::value(const Value &key)
{
    return store().value(valueKey(key));
}

bool AppSettings::setValue(const Value &key, const QVariant &value)
{
    // Written on every call, past writeIfChanged; value() hands back the stored, encoded form as
    // it is.
    if (key == CredentialTarget)
        store().setValue(valueKey(key), Scramble::encode(value.toString()));
    else
        writeIfChanged(valueKey(key), value);
    return true;
}

QVector<int> AppSettings::favoriteServerIds()
{
    // The stored size is only a claim: never more entries than the file holds.
    const int present = store().childGroups(favoritesArray).size();
    // For example a stored size of 5 with three entries present reads 3 entries; a negative size
    // reads none, and the reserve is held at 0.
    const int size =
        std::min(store().value(favoritesArray + QStringLiteral("/size")).toInt(), present);
    QVector<int> ids;
    ids.reserve(std::max(size, 0));
    for (int index = 0; index < size; ++index) {
        bool isNumber = false;
        const int id = store().value(favoriteIdKey(index)).toInt(&isNumber);
        // Entries that are not numbers and repeated ids are dropped, so each id appears once, in
        // stored order.
        if (isNumber && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

void AppSettings::setFavoriteServerIds(const QVector<int> &ids)
{
    // The old array goes first so a shorter list leaves no entries past its new size.
    store().removeGroup(favoritesArray);
    store().setValue(favoritesArray + QStringLiteral("/size"), ids.size());
    for (int index = 0; index < ids.size(); ++index)
        store().setValue(favoriteIdKey(index), ids.at(index));
}

void AppSettings::resetApplication()
{
    // Runs before clear(), while the target is still stored: the vault entry it names is
    // overwritten with empty credentials.
    CredentialVault::write(QString(), QString(), value(CredentialTarget).toByteArray());
    store().clear();
}

void AppSettings::waitForWrites()
{
    store().waitForWrites();
}
