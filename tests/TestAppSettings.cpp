/*
 * Checks AppSettings by setting values through it and then reading the configuration file
 * directly, with a separate QSettings in INI format, inside a temporary home. Switches are stored
 * under data1/<number>, values under data2/<number> and favourites as a QSettings array. The
 * startup switch lives in the autostart folder instead of the file. Writes finish in the
 * background, so every look at the file goes through stored(), which first calls
 * AppSettings::waitForWrites(). Each test starts from an emptied store with the startup entry
 * removed.
 */
#include "SettingsBurst.h"
#include "storage/AppSettings.h"
#include "storage/CredentialVault.h"
#include "storage/Scramble.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Runs against a private configuration folder and checks the stored file itself, read with an
// independent INI reader, not only what AppSettings answers.
class TestAppSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void freshStoreDefaults();
    void switchesUnderDecimalKeys_data();
    void switchesUnderDecimalKeys();
    void valuesUnderDecimalKeys_data();
    void valuesUnderDecimalKeys();
    void writesNeverWaitForTheDisk();
    void onlyAChangeRewritesTheFile_data();
    void onlyAChangeRewritesTheFile();
    void storeIsTheMembersAlone();
    void aWriteCutShortLeavesTheKillSwitch();
    void credentialTargetStoredEncoded_data();
    void credentialTargetStoredEncoded();
    void favoritesThreeThenTwo();
    void damagedStoreIsReadSafely_data();
    void damagedStoreIsReadSafely();
    void startupSwitchIsTheAutostartEntry();
    void resetClearsEverythingButTheStartupEntry();

private:
    QVariant stored(const QString &key) const;

    // Lives for the whole run, and XDG_CONFIG_HOME points into it, so no real user settings are
    // read or written.
    QTemporaryDir home;
    QString storeFile;
};

void TestAppSettings::initTestCase()
{
    QVERIFY(home.isValid());
    // This must be set before any AppSettings call, because QSettings derives the store's location
    // from it.
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    // This is the path QSettings builds from organisation "Ostrel Limited" and application
    // "Corvane" under the configuration folder; the checks below open it directly.
    storeFile = home.path() + "/config/Ostrel Limited/Corvane.conf";
}

void TestAppSettings::init()
{
    // Waiting first keeps a write queued by the previous test from landing after the clear and
    // refilling the store.
    AppSettings::waitForWrites();
    // An ordinary QSettings with the same organisation and application reaches the same file
    // AppSettings uses.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Ostrel Limited", "Corvane").clear();
    // Startup is not kept in the file, so clear() does not reset it; turning it off removes any
    // autostart entry left behind.
    AppSettings::setSwitchState(AppSettings::Startup, false);
}

QVariant TestAppSettings::stored(const QString &key) const
{
    // Without this wait, a value set just before could still be queued and the file would show the
    // old one.
    AppSettings::waitForWrites();
    // A new reader each time means nothing is cached from an earlier read; an absent key gives an
    // invalid QVariant.
    QSettings file(storeFile, QSettings::IniFormat);
    return file.value(key);
}

void TestAppSettings::freshStoreDefaults()
{
    // The loop relies on the Switch values from TrayIcon to KillSwitch being consecutive integers.
    for (int key = AppSettings::TrayIcon; key <= AppSettings::KillSwitch; ++key)
        QVERIFY(!AppSettings::switchState(AppSettings::Switch(key)));
    // An unset value is an invalid QVariant rather than a stored zero, yet it still converts to 0,
    // empty or false, as the lines below show.
    QVERIFY(!AppSettings::value(AppSettings::Language).isValid());
    QCOMPARE(AppSettings::value(AppSettings::Language).toInt(), 0);
    QCOMPARE(AppSettings::value(AppSettings::LastServerId).toInt(), 0);
    QVERIFY(AppSettings::value(AppSettings::CredentialTarget).toByteArray().isEmpty());
    QVERIFY(AppSettings::value(AppSettings::LastEmail).toString().isEmpty());
    QCOMPARE(AppSettings::value(AppSettings::RememberPassword).toBool(), false);
    QVERIFY(AppSettings::favoriteServerIds().isEmpty());
}

void TestAppSettings::switchesUnderDecimalKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("entry");
    // data1/3 is not listed; startupSwitchIsTheAutostartEntry checks that Startup never writes
    // there.
    QTest::newRow("TrayIcon") << int(AppSettings::TrayIcon) << "data1/0";
    QTest::newRow("Notifications") << int(AppSettings::Notifications) << "data1/1";
    QTest::newRow("AutoConnect") << int(AppSettings::AutoConnect) << "data1/2";
    QTest::newRow("SetDNS") << int(AppSettings::SetDNS) << "data1/4";
    QTest::newRow("Analytics") << int(AppSettings::Analytics) << "data1/5";
    QTest::newRow("CrashReports") << int(AppSettings::CrashReports) << "data1/6";
    QTest::newRow("KillSwitch") << int(AppSettings::KillSwitch) << "data1/7";
}

void TestAppSettings::switchesUnderDecimalKeys()
{
    QFETCH(int, key);
    QFETCH(QString, entry);
    const auto sw = AppSettings::Switch(key);
    QVERIFY(AppSettings::setSwitchState(sw, true));
    // The file is checked before the in-memory answer, so a value that exists only in memory fails
    // here.
    QCOMPARE(stored(entry).toBool(), true);
    QVERIFY(AppSettings::switchState(sw));
    // Only the switch under test may read as on, which catches two switches sharing one entry.
    for (int other = AppSettings::TrayIcon; other <= AppSettings::KillSwitch; ++other)
        QCOMPARE(AppSettings::switchState(AppSettings::Switch(other)), other == key);

    QVERIFY(AppSettings::setSwitchState(sw, false));
    QCOMPARE(stored(entry).toBool(), false);
    QVERIFY(!AppSettings::switchState(sw));
}

void TestAppSettings::valuesUnderDecimalKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("entry");
    QTest::newRow("Language") << int(AppSettings::Language) << QVariant(5) << "data2/0";
    QTest::newRow("LastServerId") << int(AppSettings::LastServerId) << QVariant(4711) << "data2/1";
    // The non-ASCII letter must survive the INI file. Values are compared as text because the INI
    // reader hands back strings, for example "true" for RememberPassword.
    QTest::newRow("LastEmail") << int(AppSettings::LastEmail)
                               << QVariant(QStringLiteral("jörg@example.com")) << "data2/3";
    QTest::newRow("RememberPassword")
        << int(AppSettings::RememberPassword) << QVariant(true) << "data2/4";
}

void TestAppSettings::valuesUnderDecimalKeys()
{
    QFETCH(int, key);
    QFETCH(QVariant, value);
    QFETCH(QString, entry);
    QVERIFY(AppSettings::setValue(AppSettings::Value(key), value));
    QCOMPARE(stored(entry).toString(), value.toString());
    QCOMPARE(AppSettings::value(AppSettings::Value(key)).toString(), value.toString());
}

// The store is locked by someone else, as a slow disk would hold it: the program goes on with
// the values it set, and the latest of them reach the file once the lock is gone. Were a write
// or a read to wait for the disk, this test would never end.
void TestAppSettings::writesNeverWaitForTheDisk()
{
    AppSettings::setValue(AppSettings::Language, 1);
    AppSettings::waitForWrites();
    QLockFile someoneElse(storeFile + ".lock");
    // QSettings guards the file with this lock file. tryLock(0) takes it without waiting, and the
    // writes below then queue behind it.
    QVERIFY(someoneElse.tryLock(0));

    AppSettings::setValue(AppSettings::Language, 2);
    AppSettings::setValue(AppSettings::Language, 3);
    AppSettings::setFavoriteServerIds({8});
    // While the lock is held, answers come from memory: 3, although the file still holds 1.
    QCOMPARE(AppSettings::value(AppSettings::Language).toInt(), 3);
    QCOMPARE(AppSettings::favoriteServerIds(), QVector<int>{8});
    QFile file(storeFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("favorites"));

    someoneElse.unlock();
    // After the unlock only the last value, 3, must arrive; the intermediate 2 is never checked.
    QCOMPARE(stored("data2/0").toInt(), 3);
    // QSettings arrays count from 1, so the first favourite is ids/1.
    QCOMPARE(stored("favorites/ids/1/id").toInt(), 8);
}

void TestAppSettings::onlyAChangeRewritesTheFile_data()
{
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("same number") << QVariant(7) << QVariant(7) << false;
    QTest::newRow("another number") << QVariant(7) << QVariant(8) << true;
    QTest::newRow("same text") << QVariant("a@b.c") << QVariant("a@b.c") << false;
    // An empty string after text must count as a change, just as another number does.
    QTest::newRow("empty after text") << QVariant("a@b.c") << QVariant(QString()) << true;
}

// Every write replaces the file (a new one renamed over it); the one held open here keeps its
// own identity, so a rewrite shows as another file under the name.
void TestAppSettings::onlyAChangeRewritesTheFile()
{
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);
    AppSettings::setValue(AppSettings::LastEmail, first);
    // The kill switch is set to true both times, so in the second round only a different LastEmail
    // can cause a rewrite.
    AppSettings::setSwitchState(AppSettings::KillSwitch, true);
    AppSettings::waitForWrites();
    // The descriptor keeps the inode the name points to now; a file renamed over the name gets
    // another inode.
    const int before = ::open(QFile::encodeName(storeFile).constData(), O_RDONLY);
    QVERIFY(before >= 0);
    AppSettings::setValue(AppSettings::LastEmail, second);
    AppSettings::setSwitchState(AppSettings::KillSwitch, true);
    AppSettings::waitForWrites();
    struct stat held = {};
    struct stat named = {};
    QCOMPARE(::fstat(before, &held), 0);
    ::close(before);
    QCOMPARE(::stat(QFile::encodeName(storeFile).constData(), &named), 0);
    // Different inodes mean the file was replaced, which is expected only in the rows marked
    // rewritten.
    QTEST(held.st_ino != named.st_ino, "rewritten");
    QCOMPARE(AppSettings::value(AppSettings::LastEmail).toString(), second.toString());
}

// The store holds the member's e-mail address: a store an earlier version left open to all
// becomes the member's alone at the next write, and stays so through the rewrites.
void TestAppSettings::storeIsTheMembersAlone()
{
    AppSettings::setValue(AppSettings::LastEmail, "member@corvane.test");
    AppSettings::waitForWrites();
    const QString folder = QFileInfo(storeFile).absolutePath();
    // This widens the file to other readers and lets others enter the folder, as a store left open
    // to all would be.
    QVERIFY(QFile::setPermissions(storeFile, QFile::permissions(storeFile) | QFile::ReadOther));
    QVERIFY(QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ExeOther));
    // The first round shows the next write narrows the permissions again; the second shows a later
    // rewrite keeps them narrow.
    for (const char *address : {"other@corvane.test", "third@corvane.test"}) {
        AppSettings::setValue(AppSettings::LastEmail, address);
        AppSettings::waitForWrites();
        // The mask keeps Qt's user, group and other permission bits. 0x0600 is read and write for
        // the user only; 0x0700 adds entry to the folder for the user only.
        QCOMPARE(int(QFile::permissions(storeFile) & 0x0777), 0x0600);
        QCOMPARE(int(QFile::permissions(folder) & 0x0777), 0x0700);
    }
}

// A program killed in the middle of writing its settings (a crash, a forced end) leaves every
// value it had written: the next start never finds the kill switch missing.
void TestAppSettings::aWriteCutShortLeavesTheKillSwitch()
{
    // Called with a count of 24, the result must have exactly 24 entries, each "on"; one missing
    // or off entry fails the comparison.
    const QStringList found = killSwitchAfterKilledBursts(SETTINGS_BURST_PROGRAM, 24);
    QCOMPARE(found, QVector<QString>(24, QStringLiteral("on")).toList());
}

void TestAppSettings::credentialTargetStoredEncoded_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("storedLength");
    // The stored length is pinned for each input: nothing for the empty target, 2 for one
    // character, 26 for the address. No '=' may appear in any of them.
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("one character") << "m" << 2;
    QTest::newRow("e-mail address") << QStringLiteral("member@exämple.com") << 26;
}

void TestAppSettings::credentialTargetStoredEncoded()
{
    QFETCH(QString, target);
    QFETCH(int, storedLength);
    AppSettings::setValue(AppSettings::CredentialTarget, target);
    const QByteArray inFile = stored("data2/2").toByteArray();
    QCOMPARE(inFile.size(), storedLength);
    QVERIFY(!inFile.contains('='));
    // Comparing against Scramble::encode itself shows the file holds exactly that encoding.
    // value() hands back these encoded bytes, not the plain target.
    QCOMPARE(inFile, Scramble::encode(target));
    QCOMPARE(AppSettings::value(AppSettings::CredentialTarget).toByteArray(), inFile);

    QFile raw(storeFile);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    // The empty target is skipped because every byte array contains the empty one.
    QVERIFY(target.isEmpty() || !text.contains(target.toUtf8()));
}

void TestAppSettings::favoritesThreeThenTwo()
{
    AppSettings::setFavoriteServerIds({12, 7, 301});
    QCOMPARE(stored("favorites/ids/size").toInt(), 3);
    QCOMPARE(stored("favorites/ids/1/id").toInt(), 12);
    QCOMPARE(stored("favorites/ids/3/id").toInt(), 301);
    QCOMPARE(AppSettings::favoriteServerIds(), QVector<int>({12, 7, 301}));

    // Writing two ids after three must also drop the old third entry, not only lower the size to
    // 2.
    AppSettings::setFavoriteServerIds({5, 9});
    QCOMPARE(stored("favorites/ids/size").toInt(), 2);
    QCOMPARE(stored("favorites/ids/1/id").toInt(), 5);
    QCOMPARE(stored("favorites/ids/2/id").toInt(), 9);
    QVERIFY(!stored("favorites/ids/3/id").isValid());
    QCOMPARE(AppSettings::favoriteServerIds(), QVector<int>({5, 9}));

    AppSettings::setFavoriteServerIds({});
    QVERIFY(AppSettings::favoriteServerIds().isEmpty());
}

void TestAppSettings::damagedStoreIsReadSafely_data()
{
    QTest::addColumn<QString>("contents");
    QTest::addColumn<bool>("killSwitch");
    QTest::addColumn<QVector<int>>("favorites");
    // The size claims 600000000 entries but only two exist, so reading must stop at the entries
    // present and yield {4, 9}.
    QTest::newRow("a size far beyond the entries")
        << "[favorites]\nids\\size=600000000\nids\\1\\id=4\nids\\2\\id=9\n"
        << false << QVector<int>{4, 9};
    // A negative size yields nothing, even though entry 1 is there.
    QTest::newRow("a negative size") << "[favorites]\nids\\size=-5\nids\\1\\id=4\n"
                                     << false << QVector<int>{};
    // "x" is dropped and the repeated 7 is kept once, giving {7}.
    QTest::newRow("ids that are not numbers or repeat")
        << "[favorites]\nids\\size=3\nids\\1\\id=x\nids\\2\\id=7\nids\\3\\id=7\n"
        << false << QVector<int>{7};
    // Only the literal true turns a switch on; any other word reads as off.
    QTest::newRow("switch maybe") << "[data1]\n7=maybe\n" << false << QVector<int>{};
    QTest::newRow("switch true") << "[data1]\n7=true\n" << true << QVector<int>{};
    QTest::newRow("switch false") << "[data1]\n7=false\n" << false << QVector<int>{};
}

// The settings file is input too: whatever it holds, reading it is bounded and a switch is on
// only when it says so.
void TestAppSettings::damagedStoreIsReadSafely()
{
    QFETCH(QString, contents);
    QFile file(storeFile);
    // Truncate replaces whatever init left with exactly these lines, written without AppSettings.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents.toUtf8());
    file.close();
    QTEST(AppSettings::switchState(AppSettings::KillSwitch), "killSwitch");
    QTEST(AppSettings::favoriteServerIds(), "favorites");
}

void TestAppSettings::startupSwitchIsTheAutostartEntry()
{
    // The entry follows the XDG_CONFIG_HOME set in initTestCase and is named after the
    // application.
    const QString entry =
        home.path() + "/config/autostart/" + QCoreApplication::applicationName() + ".desktop";
    QVERIFY(AppSettings::setSwitchState(AppSettings::Startup, true));
    QVERIFY(QFile::exists(entry));
    QVERIFY(AppSettings::switchState(AppSettings::Startup));
    // The store keeps no data1/3 entry for this switch; its state comes from the autostart entry.
    QVERIFY(!stored("data1/3").isValid());

    QVERIFY(AppSettings::setSwitchState(AppSettings::Startup, false));
    QVERIFY(!QFile::exists(entry));
    QVERIFY(!AppSettings::switchState(AppSettings::Startup));
}

void TestAppSettings::resetClearsEverythingButTheStartupEntry()
{
    const QString email = QStringLiteral("reset@example.com");
    AppSettings::setSwitchState(AppSettings::KillSwitch, true);
    AppSettings::setSwitchState(AppSettings::Startup, true);
    AppSettings::setValue(AppSettings::Language, 3);
    AppSettings::setValue(AppSettings::CredentialTarget, email);
    AppSettings::setValue(AppSettings::LastEmail, email);
    AppSettings::setFavoriteServerIds({1, 2});
    // The vault entry is keyed by the stored, encoded target, so that target is read before the
    // reset clears it.
    const QByteArray target = AppSettings::value(AppSettings::CredentialTarget).toByteArray();
    // The result is checked only after the settings checks, so those still pass or fail on their
    // own where no keyring is reachable.
    const bool keyring = CredentialVault::write(email, "secret", target);

    AppSettings::resetApplication();

    QVERIFY(!AppSettings::switchState(AppSettings::KillSwitch));
    // After the reset the values are unset (invalid), not written back as defaults.
    QVERIFY(!AppSettings::value(AppSettings::Language).isValid());
    QVERIFY(!AppSettings::value(AppSettings::CredentialTarget).isValid());
    QVERIFY(!AppSettings::value(AppSettings::LastEmail).isValid());
    QVERIFY(AppSettings::favoriteServerIds().isEmpty());
    AppSettings::waitForWrites();
    QSettings file(storeFile, QSettings::IniFormat);
    // The file holds no keys at all, not even defaults.
    QVERIFY(file.allKeys().isEmpty());
    // Startup survives because it lives in the autostart entry, not in the store.
    QVERIFY(AppSettings::switchState(AppSettings::Startup));

    QVERIFY2(keyring, "run through tests/helpers/with-private-keyring");
    QString user = "untouched";
    QString secret = "untouched";
    // The read under the old target must fail, since the reset also removed the stored credential;
    // only the return value is checked.
    QVERIFY(!CredentialVault::read(user, secret, target));
}

QTEST_GUILESS_MAIN(TestAppSettings)
#include "TestAppSettings.moc"
