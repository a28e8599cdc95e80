/*
 * Tests how ServerData turns JSON objects into server records. The rows pin down the defaults,
 * which JSON member fills each field and which one it falls back to, how ids and coordinates are
 * typed, the config link, the trial filter in parseServers, and meta-type registration for use in
 * QVariant. Each data function feeds rows to the test slot of the same name. No GUI is needed, so
 * a GUI-less main runs them.
 */
#include "types/ServerData.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// JSON that does not parse, or is not an object, gives an empty QJsonObject, so callers always get
// an object to build a record from.
QJsonObject objectFrom(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

class TestServerData : public QObject {
    Q_OBJECT

private slots:
    void defaultRecord();
    void mapping_data();
    void mapping();
    void coordinatesAndId_data();
    void coordinatesAndId();
    void configLinkFromFiles();
    void parseServersLeavesOutTrials_data();
    void parseServersLeavesOutTrials();
    void travelsThroughVariants();
};

void TestServerData::defaultRecord()
{
    // A record built with no JSON holds "unknow" texts, while one built from an empty object holds
    // empty texts (see the empty-object row).
    const ServerData server;
    QCOMPARE(server.id, 0);
    for (const QString &text :
         {server.hostname, server.name, server.city, server.country, server.continent})
        QCOMPARE(text, QStringLiteral("unknow"));
    QCOMPARE(server.countryCode, QStringLiteral("UNKN"));
    QCOMPARE(server.latitude, 0.0f);
    QCOMPARE(server.longitude, 0.0f);
    QVERIFY(server.configLink.isEmpty());
    QVERIFY(server.serverIp.isEmpty());
    QCOMPARE(server.ping, 0);
    QCOMPARE(server.locationCount, 1);
    QCOMPARE(server.isFavorite, false);
}

void TestServerData::mapping_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("continent");
    QTest::addColumn<QString>("countryCode");
    QTest::addColumn<QString>("serverIp");

    // "server_ip" is preferred over "ip" for serverIp, and "location" fills countryCode.
    QTest::newRow("vpn api spelling")
        << QByteArray(R"j({"hostname":"de1.example","name":"Berlin #1","city":"Berlin",
                         "country":"Germany","continent":"Europe","location":"DE",
                         "server_ip":"10.0.0.1","ip":"10.9.9.9"})j")
        << "de1.example"
        << "Berlin #1"
        << "Germany"
        << "Europe"
        << "DE"
        << "10.0.0.1";
    QTest::newRow("account api spelling, name from city")
        << QByteArray(R"j({"ip":"1.2.3.4","city":"Paris","countryName":"France",
                         "continentName":"Europe","countryCode":"FR"})j")
        << "1.2.3.4"
        << "Paris"
        << "France"
        << "Europe"
        << "FR"
        << "1.2.3.4";
    // Name falls back past a missing name and city to the country, here read from "countryName".
    QTest::newRow("name from country when no name and no city")
        << QByteArray(R"j({"hostname":"h","countryName":"Japan"})j") << "h"
        << "Japan"
        << "Japan"
        << ""
        << ""
        << "h";
    // "ip" fills serverIp when "server_ip" is absent, but does not replace a present hostname. The
    // first spelling of country and code beats the second one.
    QTest::newRow("preferred member wins over fallback")
        << QByteArray(R"j({"hostname":"h","ip":"9.9.9.9","country":"Spain","countryName":"X",
                         "location":"ES","countryCode":"XX"})j")
        << "h"
        << "Spain"
        << "Spain"
        << ""
        << "ES"
        << "9.9.9.9";
    QTest::newRow("empty preferred member falls back")
        << QByteArray(R"j({"hostname":"","ip":"5.5.5.5","country":"","countryName":"Italy"})j")
        << "5.5.5.5"
        << "Italy"
        << "Italy"
        << ""
        << ""
        << "5.5.5.5";
    // With neither server_ip nor ip, serverIp copies hostname.
    QTest::newRow("server ip falls back to hostname")
        << QByteArray(R"j({"hostname":"only.host","name":"N"})j") << "only.host"
        << "N"
        << ""
        << ""
        << ""
        << "only.host";
    // Numbers, booleans, null and arrays are read as empty strings, and no fallback fills them
    // here.
    QTest::newRow("texts that are not strings read as empty")
        << QByteArray(R"j({"hostname":42,"name":true,"city":null,"country":["x"]})j") << ""
        << ""
        << ""
        << ""
        << ""
        << "";
    QTest::newRow("empty object") << QByteArray("{}") << ""
                                  << ""
                                  << ""
                                  << ""
                                  << ""
                                  << "";
}

void TestServerData::mapping()
{
    QFETCH(QByteArray, json);
    // Only the six texts vary per row. Ping, locationCount and isFavorite keep their defaults
    // whatever the JSON holds.
    const ServerData server(QJsonDocument::fromJson(json).object());
    QFETCH(QString, hostname);
    QFETCH(QString, name);
    QFETCH(QString, country);
    QFETCH(QString, continent);
    QFETCH(QString, countryCode);
    QFETCH(QString, serverIp);
    QCOMPARE(server.hostname, hostname);
    QCOMPARE(server.name, name);
    QCOMPARE(server.country, country);
    QCOMPARE(server.continent, continent);
    QCOMPARE(server.countryCode, countryCode);
    QCOMPARE(server.serverIp, serverIp);
    QCOMPARE(server.ping, 0);
    QCOMPARE(server.locationCount, 1);
    QCOMPARE(server.isFavorite, false);
}

void TestServerData::coordinatesAndId_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("id");
    QTest::addColumn<float>("latitude");
    QTest::addColumn<float>("longitude");

    // An id is taken only from an integral JSON number, and coordinates only from strings that
    // parse as numbers: "48.85" gives 48.85f.
    QTest::newRow("numeric id, string coordinates")
        << QByteArray(R"j({"id":12,"latitude":"48.85","longitude":"-2.35"})j") << 12 << 48.85f
        << -2.35f;
    // The rows below each give 0: a quoted id, a fractional id, bare numeric coordinates and text
    // that is not a number.
    QTest::newRow("string id gives 0") << QByteArray(R"j({"id":"12"})j") << 0 << 0.0f << 0.0f;
    QTest::newRow("fractional id gives 0") << QByteArray(R"j({"id":12.5})j") << 0 << 0.0f << 0.0f;
    QTest::newRow("numeric coordinates give 0")
        << QByteArray(R"j({"latitude":48.85,"longitude":2.35})j") << 0 << 0.0f << 0.0f;
    QTest::newRow("text that is not a number gives 0")
        << QByteArray(R"j({"latitude":"north","longitude":""})j") << 0 << 0.0f << 0.0f;
}

void TestServerData::coordinatesAndId()
{
    QFETCH(QByteArray, json);
    const ServerData server(QJsonDocument::fromJson(json).object());
    QTEST(server.id, "id");
    QTEST(server.latitude, "latitude");
    QTEST(server.longitude, "longitude");
}

void TestServerData::configLinkFromFiles()
{
    // The space in the ovpn URL compares equal to %20, because QUrl encodes it when built from the
    // expected string.
    const ServerData server(objectFrom(R"j({"files":{"ovpn":"https://cdn.example/de 1.ovpn"}})j"));
    QCOMPARE(server.configLink, QUrl(QStringLiteral("https://cdn.example/de%201.ovpn")));
    // A files object without "ovpn" leaves configLink empty.
    QVERIFY(ServerData(objectFrom(R"j({"files":{}})j")).configLink.isEmpty());
}

void TestServerData::parseServersLeavesOutTrials_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("empty array") << QByteArray("[]") << QStringList();
    // Only a name containing "(trial)", in any letter case, is dropped. "Trial Paris" has no
    // parentheses and stays.
    QTest::newRow("trial in any case is left out")
        << QByteArray(R"j([{"id":1,"name":"Paris (Trial)"},{"id":2,"name":"Trial Paris"},
                         {"id":3,"name":"X (TRIAL)"},{"id":4,"name":"Oslo"}])j")
        << QStringList{"Trial Paris", "Oslo"};
    // The filter looks at the final name, so a trial marker that came from the city also drops the
    // record.
    QTest::newRow("trial in a city-derived name is left out")
        << QByteArray(R"j([{"city":"Rome (trial)"},{"city":"Rome"}])j") << QStringList{"Rome"};
    // A non-object element such as 7 still yields a record, with an empty name rather than
    // "unknow". Input order and repeated names are kept.
    QTest::newRow("order kept, non-objects give empty records")
        << QByteArray(R"j([{"id":1,"name":"B"},7,{"id":2,"name":"A"},{"id":3,"name":"B"}])j")
        << QStringList{"B", "", "A", "B"};
    // Records are not merged by id, so both id 4 entries survive.
    QTest::newRow("a repeated id keeps every record")
        << QByteArray(R"j([{"id":4,"name":"B"},{"id":4,"name":"A"},{"id":5,"name":"C"}])j")
        << QStringList{"B", "A", "C"};
    QTest::newRow("missing, string and fractional ids keep every record")
        << QByteArray(
               R"j([{"city":"M"},{"city":"A"},{"id":"7","city":"X"},{"id":7.5,"city":"F"},{"id":7,"city":"K"}])j")
        << QStringList{"M", "A", "X", "F", "K"};
}

void TestServerData::parseServersLeavesOutTrials()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, names);
    const QVector<ServerData> servers = parseServers(QJsonDocument::fromJson(json).array());
    QStringList parsedNames;
    for (const ServerData &server : servers)
        parsedNames << server.name;
    QCOMPARE(parsedNames, names);
}

void TestServerData::travelsThroughVariants()
{
    // Registration must come before the name lookups, which compare the ids found by type name
    // with the template ids.
    registerServerDataMetaTypes();
    QCOMPARE(QMetaType::type("ServerData"), qMetaTypeId<ServerData>());
    QCOMPARE(QMetaType::type("QVector<ServerData>"), qMetaTypeId<QVector<ServerData>>());

    ServerData server;
    server.id = 7;
    server.name = QStringLiteral("Zurich");
    const QVariant list = QVariant::fromValue(QVector<ServerData>{server, ServerData()});
    // The vector is expected to be iterable as a sequence inside a QVariant, which this
    // registration provides.
    QVERIFY(list.canConvert<QVariantList>());
    const QSequentialIterable iterable = list.value<QSequentialIterable>();
    QCOMPARE(iterable.size(), 2);
    QCOMPARE(iterable.at(0).value<ServerData>().name, QStringLiteral("Zurich"));
    QCOMPARE(QVariant::fromValue(server).value<ServerData>().id, 7);
}

QTEST_GUILESS_MAIN(TestServerData)
#include "TestServerData.moc"
