/*
 * Checks the resources compiled into the program: the language catalogues under :/languages, the
 * request templates under :/query_templates, the flag pictures, the button and brand images and
 * the font. Two hand-kept lists drive the catalogue checks. usedKeys names every key the program
 * looks up, and desktopOnlyKeys names the subset that only the three offered languages carry.
 * keyLists pins the size of both lists, so neither can change unnoticed. The helpers catalogue and
 * resourceBytes return an empty object or the marker bytes "<missing>" when a resource cannot be
 * read, so an absent file fails as a comparison instead of stopping the run.
 */
#include "app/Startup.h"
#include "i18n/LanguageManager.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

namespace {

// Turns a list into a set so key lists compare without regard to order; a key listed twice
// collapses to one entry, so keyLists counts distinct keys only.
QSet<QString> setOf(const QStringList &list)
{
    return QSet<QString>(list.begin(), list.end());
}

// Every key the program looks up.
const QStringList usedKeys = {"settings.title",
                              "cli.notSignedIn",
                              "cli.unknownLocation",
                              "cli.alreadyConnected",
                              "cli.connected",
                              "cli.stopped",
                              "cli.noNetwork",
                              "cli.disconnected",
                              "cli.notConnected",
                              "cli.notLifted",
                              "cli.localNetworkOn",
                              "cli.localNetworkOff",
                              "cli.killSwitchOn",
                              "cli.killSwitchOff",
                              "home.favouritesUnavailable",
                              "notice.earlierRunLeft",
                              "status.blocked",
                              "status.reconnecting",
                              "tray.reconnecting",
                              "error.reason.noHandshake",
                              "error.reason.tunnelLost",
                              "error.reason.serverNotAnswering",
                              "error.reason.noNetwork",
                              "error.reason.configurationUnavailable",
                              "error.reason.tunnelFailed",
                              "error.reason.noServer",
                              "error.helperMissing",
                              "error.helperRefused",
                              "auth.rememberFailed",
                              "auth.insecureService",
                              "vpn.insecureService",
                              "killswitch.notInForce.helperMissing",
                              "killswitch.notInForce.refused",
                              "killswitch.notInForce.firewall",
                              "error.removalFailed",
                              "a11y.closeMenu",
                              "a11y.showPassword",
                              "a11y.hidePassword",
                              "a11y.favorite",
                              "a11y.latency",
                              "a11y.noLatency",
                              "a11y.locationList",
                              "a11y.choose",
                              "a11y.toggleFavorite",
                              "a11y.back",
                              "settings.killSwitch",
                              "settings.startup",
                              "settings.locale",
                              "settings.profile",
                              "settings.manageAccount",
                              "settings.logout",
                              "stats.upload",
                              "stats.download",
                              "nav.recommendedlocations",
                              "nav.settings",
                              "status.connected",
                              "status.disconnected",
                              "action.disconnect",
                              "action.connect",
                              "locations.fastest",
                              "about.terms",
                              "about.privacy",
                              "about.support",
                              "auth.email",
                              "auth.pass",
                              "auth.forgotPass",
                              "auth.login",
                              "auth.tryagain",
                              "auth.donthaveaccount",
                              "auth.register",
                              "auth.remember",
                              "auth.invalidLogin",
                              "auth.inactiveSubscription",
                              "auth.serviceunaviable",
                              "status.connecting",
                              "status.disconnecting",
                              "settings.telemetry",
                              "settings.autoconnect",
                              "settings.autoconnect.description.PC",
                              "connection.selectedlocation",
                              "settings.telemetry.description",
                              "settings.analytics",
                              "settings.analytics.description",
                              "settings.trayicon",
                              "settings.trayicon.description",
                              "settings.notifications",
                              "settings.notifications.description",
                              "settings.startup.description",
                              "status.locations",
                              "home.killswitch.caption",
                              "home.connecting",
                              "latency.great",
                              "latency.good",
                              "latency.fair",
                              "latency.poor",
                              "latency.unknown",
                              "locations.location",
                              "tray.exit",
                              "tray.show",
                              "tray.stillrunning",
                              "tray.connectedTo",
                              "tray.disconnectedFrom",
                              "tray.connectingTo",
                              "tray.disconnectingFrom",
                              "tray.cannotConnectTo",
                              "settings.setDns",
                              "settings.setDns.description",
                              "status.protected",
                              "status.notsecure",
                              "status.error",
                              "settings.killswitch",
                              "settings.killswitch.description.desktop",
                              "settings.localNetwork",
                              "settings.localNetwork.description",
                              "nav.home",
                              "nav.servers",
                              "nav.account",
                              "locations.recommended",
                              "locations.all.short",
                              "locations.streaming",
                              "locations.gaming",
                              "locations.p2p",
                              "locations.searchServers",
                              "settings.language.section",
                              "settings.language.subtitle",
                              "settings.support.section",
                              "settings.support.subtitle",
                              "settings.helpCenter",
                              "settings.contactSupport",
                              "settings.signOut",
                              "settings.appVersion",
                              "account.redesignTitle",
                              "account.redesignSubtitle",
                              "window.minimize",
                              "window.close",
                              "status.unstable",
                              "status.nonetwork",
                              "tray.serverAbandoned"};

// Keys that only English, French and Spanish carry.
const QStringList desktopOnlyKeys = {"auth.remember",
                                     "cli.notSignedIn",
                                     "cli.unknownLocation",
                                     "cli.alreadyConnected",
                                     "cli.connected",
                                     "cli.stopped",
                                     "cli.noNetwork",
                                     "cli.disconnected",
                                     "cli.notConnected",
                                     "cli.notLifted",
                                     "cli.localNetworkOn",
                                     "cli.localNetworkOff",
                                     "cli.killSwitchOn",
                                     "cli.killSwitchOff",
                                     "home.favouritesUnavailable",
                                     "notice.earlierRunLeft",
                                     "status.blocked",
                                     "status.reconnecting",
                                     "tray.reconnecting",
                                     "error.reason.noHandshake",
                                     "error.reason.tunnelLost",
                                     "error.reason.serverNotAnswering",
                                     "error.reason.noNetwork",
                                     "error.reason.configurationUnavailable",
                                     "error.reason.tunnelFailed",
                                     "error.reason.noServer",
                                     "window.minimize",
                                     "window.close",
                                     "status.unstable",
                                     "status.nonetwork",
                                     "tray.serverAbandoned",
                                     "error.helperMissing",
                                     "error.helperRefused",
                                     "auth.rememberFailed",
                                     "auth.insecureService",
                                     "vpn.insecureService",
                                     "killswitch.notInForce.helperMissing",
                                     "killswitch.notInForce.refused",
                                     "killswitch.notInForce.firewall",
                                     "error.removalFailed",
                                     "a11y.closeMenu",
                                     "a11y.showPassword",
                                     "a11y.hidePassword",
                                     "a11y.favorite",
                                     "a11y.latency",
                                     "a11y.noLatency",
                                     "a11y.locationList",
                                     "a11y.choose",
                                     "a11y.toggleFavorite",
                                     "a11y.back",
                                     "status.locations",
                                     "home.killswitch.caption",
                                     "home.connecting",
                                     "latency.great",
                                     "latency.good",
                                     "latency.fair",
                                     "latency.poor",
                                     "latency.unknown",
                                     "locations.location",
                                     "status.protected",
                                     "status.notsecure",
                                     "status.error",
                                     "settings.killswitch",
                                     "settings.killswitch.description.desktop",
                                     "settings.localNetwork",
                                     "settings.localNetwork.description",
                                     "nav.home",
                                     "nav.servers",
                                     "nav.account",
                                     "locations.recommended",
                                     "locations.all.short",
                                     "locations.streaming",
                                     "locations.gaming",
                                     "locations.p2p",
                                     "locations.searchServers",
                                     "settings.language.section",
                                     "settings.language.subtitle",
                                     "settings.support.section",
                                     "settings.support.subtitle",
                                     "settings.helpCenter",
                                     "settings.contactSupport",
                                     "settings.signOut",
                                     "settings.appVersion",
                                     "account.redesignTitle",
                                     "account.redesignSubtitle"};

// Reads :/languages/<language>.json and returns its top-level object. A file that cannot be opened
// and a file that fails to parse both yield an empty object, which callers see as a catalogue with
// no keys. For example, a name with no file gives size 0, so catalogueKeySets fails on its key
// comparison and reports the difference.
QJsonObject catalogue(const QString &language)
{
    QFile file(QStringLiteral(":/languages/%1.json").arg(language));
    // Opening fails when the resource tree holds no file of that name.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A document that parses but has an array at its top level also yields an empty object, since
    // QJsonDocument::object() returns an empty object for a non-object document.
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

// Returns the whole content of a resource, or the literal nine bytes "<missing>" when the resource
// cannot be opened. templateBytes then fails with a readable actual value, and fontIsCompiledIn
// gets a size well under its bound.
QByteArray resourceBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Each private slot is a Qt Test function, run in declaration order. A slot ending in _data
// supplies rows for the slot of the same name without that suffix, which then runs once per row
// with QFETCH reading the row's columns.
class TestResourceTree : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once before every other test function, so initResourceTree has
    // already run when the first ':/' path is read.
    void initTestCase() { initResourceTree(); }

    void keyLists();
    void catalogueKeySets_data();
    void catalogueKeySets();
    void usedKeysHaveTextsInOfferedLanguages_data();
    void usedKeysHaveTextsInOfferedLanguages();
    void placeholdersKept();
    void templateBytes_data();
    void templateBytes();
    void flagForEveryCountryCode();
    void buttonAndBrandImagesLoad_data();
    void buttonAndBrandImagesLoad();
    void fontIsCompiledIn();
};

// The totals are pinned by hand. Adding a key to usedKeys without raising the number makes the
// first comparison read 139 against 138 and fail, so the change must also be reflected here and in
// the catalogue sizes that catalogueKeySets expects.
void TestResourceTree::keyLists()
{
    // The catalogue's 87 and 34, the two helper messages, the keyring note, the refusals to send a
    // password or take the tunnel's data over plain http, the window controls, the link's
    // conditions, the three reasons a block is not in force, a removal that failed and the names a
    // screen reader says for controls drawn as pictures, the blocked and reconnecting states with
    // the notice of a lost tunnel, the seven reasons an attempt ended, the notice of what an
    // earlier run left, the local network switch with its caption, the note that the favourites
    // could not be read and the command line's thirteen answers.
    QCOMPARE(setOf(usedKeys).size(), 138);
    // Each of the nine other languages is therefore expected to hold 197 - 85 = 112 keys.
    QCOMPARE(setOf(desktopOnlyKeys).size(), 85);
    // QSet::contains with a set argument checks that every desktop-only key is also a used key. As
    // a result, usedKeysHaveTextsInOfferedLanguages checks the three offered languages for texts
    // of all of them.
    QVERIFY(setOf(usedKeys).contains(setOf(desktopOnlyKeys)));
}

// Each row pairs a catalogue name with the keys it is expected to lack: none for English, French
// and Spanish, and the whole desktopOnlyKeys list for the nine others.
void TestResourceTree::catalogueKeySets_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("missing");
    QTest::newRow("English") << "English" << QStringList();
    QTest::newRow("French") << "French" << QStringList();
    QTest::newRow("Spanish") << "Spanish" << QStringList();
    // The same C string serves as both the row tag and the language value, which converts to
    // QString through the stream operator.
    for (const char *language : {"German", "Danish", "Finnish", "Italian", "Japanese", "Dutch",
                                 "Norwegian", "Portuguese", "Swedish"})
        QTest::newRow(language) << language << desktopOnlyKeys;
}

// Compares each catalogue's key set with English's key set minus the row's missing keys. A
// translation therefore fails if it has an extra key, has lost a key, or carries a desktop-only
// key it should not.
void TestResourceTree::catalogueKeySets()
{
    QFETCH(QString, language);
    QFETCH(QStringList, missing);
    const QJsonObject english = catalogue("English");
    // English is the reference for every row, so a change to the English catalogue's size or its
    // coverage of usedKeys fails all twelve rows, not just one.
    QCOMPARE(english.size(), 197);
    QVERIFY(setOf(english.keys()).contains(setOf(usedKeys)));

    const QJsonObject translated = catalogue(language);
    QSet<QString> expected = setOf(english.keys());
    // For German, expected becomes the 197 English keys minus the 85 desktop-only ones, leaving
    // 112 keys.
    expected.subtract(setOf(missing));
    QCOMPARE(setOf(translated.keys()), expected);
    // This also catches a missing-key entry that English does not have. Suppose one of the 85
    // entries were misspelled: subtract would skip it, expected would keep 113 keys, a matching
    // catalogue would have 113, and 197 - 85 = 112 would fail.
    QCOMPARE(translated.size(), 197 - missing.size());
    // Every value must be a non-empty string. A number, a nested object or an empty text fails,
    // and the key is printed as the message.
    for (auto it = translated.begin(); it != translated.end(); ++it)
        QVERIFY2(it.value().isString() && !it.value().toString().isEmpty(), qPrintable(it.key()));
}

// Only the three languages the program offers are checked, because the nine others legitimately
// lack the desktop-only keys.
void TestResourceTree::usedKeysHaveTextsInOfferedLanguages_data()
{
    QTest::addColumn<QString>("language");
    for (const char *language : {"English", "French", "Spanish"})
        QTest::newRow(language) << language;
}

void TestResourceTree::usedKeysHaveTextsInOfferedLanguages()
{
    QFETCH(QString, language);
    const QJsonObject translated = catalogue(language);
    // Values are trimmed, so a text made only of spaces counts as empty. A key absent from the
    // catalogue gives an undefined value whose toString() is empty, so a missing key and a blank
    // text fail the same way.
    for (const QString &key : usedKeys) {
        QVERIFY2(!translated.value(key).toString().trimmed().isEmpty(), qPrintable(key));
    }
    // These two checks pin exact English texts, punctuation included, so changing either text in
    // the catalogue requires changing this test. They do not depend on the row, so each of the
    // three rows repeats them.
    QCOMPARE(catalogue("English").value("auth.serviceunaviable").toString(),
             QStringLiteral("Service unavailable. Try again later."));
    QCOMPARE(catalogue("English").value("auth.donthaveaccount").toString(),
             QStringLiteral("Don`t have an account?"));
}

// For every language that LanguageManager::languages() lists, each text must contain "%1" exactly
// when the English text for the same key does. Only "%1" is checked; "%2" and higher are not
// looked at.
void TestResourceTree::placeholdersKept()
{
    const QJsonObject english = catalogue("English");
    for (const QString &language : LanguageManager::languages()) {
        const QJsonObject translated = catalogue(language);
        for (auto it = translated.begin(); it != translated.end(); ++it) {
            // A key English lacks returns an undefined value and an empty string here, so that key
            // counts as expecting no placeholder.
            const bool expectsPlaceholder = english.value(it.key()).toString().contains("%1");
            QVERIFY2(it.value().toString().contains("%1") == expectsPlaceholder,
                     qPrintable(language + ": " + it.key()));
        }
    }
}

// Each row names a file under :/query_templates together with its exact expected bytes, line
// endings included. Some templates end in "\n", some in "\r\n", some in neither, and
// applicationEvent uses "\r\n" on every line. The %1 to %6 placeholders are part of the compared
// bytes.
void TestResourceTree::templateBytes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("brandLookup")
        << "brandLookup"
        << QByteArray(R"({"query": "{ brandByDomain(domain: \"%1\") { id name } }"})");
    QTest::newRow("login")
        << "login"
        << QByteArray(
               R"({"query": "mutation { memberLogin(email: \"%1\", password: \"%2\", brand_id: \"%3\") { token member { id email name status } expiresIn } }"})");
    QTest::newRow("subscriptionStatus")
        << "subscriptionStatus"
        << QByteArray(
               R"({"query": "query SubscriptionStatus{member{info{email subscription{planName isActive offers{id}}}}}"})"
               "\n");
    QTest::newRow("getFavoriteServers")
        << "getFavoriteServers"
        << QByteArray(
               R"({ "query": "query { member { info { id name vpn { favoriteServers } } } }" })");
    QTest::newRow("updateFavoriteServers")
        << "updateFavoriteServers"
        << QByteArray(
               R"({"query": "mutation UpdateFavoriteServers($favoriteServers: [String!] = [%1]){member{updateFavoriteServers(favoriteServers: $favoriteServers){responseResult{succeeded errorCode slug message}}}}"})");
    QTest::newRow("bandwidthStatus")
        << "bandwidthStatus"
        << QByteArray(
               R"({"query": "query BandwidthStatus{member{info{email vpn{bandwidthLimit bandwidthUsed}}}}"})");
    QTest::newRow("updateBandwidthUsage")
        << "updateBandwidthUsage"
        << QByteArray(
               R"({"query": "mutation UpdateBandwidthUsage($bandwidthUsed: Int! = %1){member{updateBandwidthUsage(bandwidthUsed: $bandwidthUsed){responseResult{succeeded errorCode slug message}}}}"})");
    // Here %6 stands without surrounding quotes, unlike %1 to %5. The comparison keeps it that
    // way, so adding or removing quotes around it fails this row.
    QTest::newRow("applicationEvent") << "applicationEvent"
                                      << QByteArray("{\r\n"
                                                    "    \"namespace\": \"vpn\",\r\n"
                                                    "    \"env\": \"prod\",\r\n"
                                                    "    \"brand_domain_name\": \"%1\",\r\n"
                                                    "    \"tags\": [],\r\n"
                                                    "    \"type\": \"application_events\",\r\n"
                                                    "    \"action\": \"%2\",\r\n"
                                                    "    \"source\": \"%3\",\r\n"
                                                    "    \"os_ver\": \"%4\",\r\n"
                                                    "    \"jwt\": \"%5\",\r\n"
                                                    "    \"email\": %6\r\n"
                                                    "}\r\n");
    QTest::newRow("getAllServers")
        << "getAllServers"
        << QByteArray(
               R"({"query": "query { vpn { servers(brandId: \"5c1f3e2a-8b4d-4f6a-9e7c-2d0b1a3f4e5d\") { id countryCode countryName city ip latitude longitude isOnline continentName files { ovpn } } } }"})"
               "\r\n");
}

// Compares one template per row, then checks that the folder holds exactly nine files, one per
// row. A template added without a row, or a file left behind after its row is removed, fails every
// row.
void TestResourceTree::templateBytes()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QCOMPARE(resourceBytes(":/query_templates/" + name), bytes);
    // On a ':/' path, QDir lists resource entries; QDir::Files leaves subdirectories out of the
    // count.
    QCOMPARE(QDir(":/query_templates").entryList(QDir::Files).size(), 9);
}

void TestResourceTree::flagForEveryCountryCode()
{
    // Only files matching *.png are listed and counted, so a file of another type in the folder
    // neither adds to the 250 nor is checked below.
    const QStringList flags = QDir(":/images/banners").entryList({"*.png"}, QDir::Files);
    // ISO 3166-1 alpha-2 has 249 codes; UNKN is the picture for a code without a flag.
    QCOMPARE(flags.size(), 250);
    // UNKN.png is required by name because it is the only file allowed outside the two-letter
    // pattern checked below.
    QVERIFY(flags.contains("UNKN.png"));
    // A sample of codes must be present by name, so that a set of 250 files with some codes
    // missing and other files in their place still fails.
    for (const char *code : {"DE", "FR", "ES", "GB", "US", "JP", "BR", "ZA", "AU", "CH", "UNKN"})
        QVERIFY2(flags.contains(QString::fromLatin1(code) + ".png"), code);
    // Each file must load as an image, be at least 84 by 60 pixels, and be named either by two
    // capital letters or UNKN.png. A lowercase name such as de.png fails the pattern.
    for (const QString &flag : flags) {
        const QImage image(":/images/banners/" + flag);
        QVERIFY2(!image.isNull(), qPrintable(flag));
        QVERIFY2(image.width() >= 84 && image.height() >= 60, qPrintable(flag));
        QVERIFY2(flag == "UNKN.png" ||
                     QRegularExpression("^[A-Z]{2}\\.png$").match(flag).hasMatch(),
                 qPrintable(flag));
    }
    // A real flag, not a blank: France is blue on the left and red on the right.
    const QImage france(":/images/banners/FR.png");
    // The minimum size checked above keeps both sample points inside the picture. On an
    // 84-pixel-wide flag, columns 5 and 79 are read at half the height.
    QVERIFY(qBlue(france.pixel(5, france.height() / 2)) > 100);
    QVERIFY(qRed(france.pixel(france.width() - 5, france.height() / 2)) > 200);
}

// Each row is a full resource path: sixteen pictures under :/images/buttons and four under
// :/images, with the name doubling as the row tag.
void TestResourceTree::buttonAndBrandImagesLoad_data()
{
    QTest::addColumn<QString>("path");
    for (const char *name :
         {"toggleOn", "toggleOff", "favoriteState", "unfavoriteState", "emailIcon", "lockIcon",
          "eyeIcon", "connectedState", "downarrow", "uparrow", "profile", "fastestServer",
          "connectionButton", "connectedButton", "disconnectedButton", "errorButton"})
        QTest::newRow(name) << QStringLiteral(":/images/buttons/%1.png").arg(name);
    for (const char *name : {"windowIcon", "appIcon", "brandIcon", "whiteLogo"})
        QTest::newRow(name) << QStringLiteral(":/images/%1.png").arg(name);
}

// Each picture must load and contain at least one pixel that is not fully transparent.
void TestResourceTree::buttonAndBrandImagesLoad()
{
    QFETCH(QString, path);
    const QImage image(path);
    QVERIFY(!image.isNull());
    // Something is drawn: not every pixel is transparent.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // painted ends both loops at the first pixel with non-zero alpha. A picture without an alpha
    // channel becomes fully opaque after the conversion, so it passes at pixel (0, 0).
    bool painted = false;
    for (int y = 0; y < argb.height() && !painted; ++y)
        for (int x = 0; x < argb.width() && !painted; ++x)
            painted = qAlpha(argb.pixel(x, y)) > 0;
    QVERIFY(painted);
}

void TestResourceTree::fontIsCompiledIn()
{
    // If the font is absent, resourceBytes returns the nine bytes "<missing>", which fall below
    // the bound checked on the next line.
    const QByteArray font = resourceBytes(":/fonts/RobotoCondensed.ttf");
    QVERIFY(font.size() > 10000);
}

// QTEST_MAIN supplies main, which creates the application object before Qt Test runs the slots in
// order.
QTEST_MAIN(TestResourceTree)
#include "TestResourceTree.moc"
