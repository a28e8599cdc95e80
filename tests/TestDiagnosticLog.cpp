/*
 * Tests a diagnostic log that writes each Qt message to a file as a timestamped line and still
 * passes it to the handler installed before it. init installs collect first and then the log, so
 * the log chains to collect, and cleanup removes them in reverse order. Each test works on the
 * same path under one temporary folder, so init deletes the file and its ".1" sibling first. The
 * tests cover the file's default location, line format, rotation into two capped files,
 * permissions, and escaping of line breaks.
 */
#include "storage/DiagnosticLog.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Filled by collect for each message that reaches the previous handler; emptied in init.
QStringList received;

void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    received << message;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing log shows up as a line-count
    // mismatch rather than an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The log a member sends to support: lines with their time, two capped files, and the usual
// handler still served.
class TestDiagnosticLog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultsToTheStateFolder();
    void linesCarryTheirTimeAndReachThePreviousHandler();
    void keepsTwoFilesOfAtMostAMebibyte();
    void onlyItsOwnerReadsIt();
    void aMessageCannotForgeALine();

private:
    QTemporaryDir folder;
    QString path;
};

void TestDiagnosticLog::init()
{
    received.clear();
    path = folder.filePath("state/corvane/corvane.log");
    // The folder outlives each test, so files left by the rotation test would otherwise carry
    // over.
    QFile::remove(path);
    QFile::remove(path + ".1");
    qInstallMessageHandler(collect);
    DiagnosticLog::install(path);
}

void TestDiagnosticLog::cleanup()
{
    DiagnosticLog::uninstall();
    qInstallMessageHandler(nullptr);
}

void TestDiagnosticLog::defaultsToTheStateFolder()
{
    // Only defaultFilePath follows the variable; the installed path stays the one given in init.
    qputenv("XDG_STATE_HOME", "/var/tmp/corvane-state");
    QCOMPARE(DiagnosticLog::defaultFilePath(),
             QStringLiteral("/var/tmp/corvane-state/corvane/corvane.log"));
    QCOMPARE(DiagnosticLog::filePath(), path);
}

// Each line: the time with its zone, the level, the category, the text.
void TestDiagnosticLog::linesCarryTheirTimeAndReachThePreviousHandler()
{
    const QLoggingCategory vpn("corvane.vpn");
    qCDebug(vpn) << "WireGuard tunnel is up";
    qCInfo(vpn) << "Kill switch lifted";
    qWarning() << "nft failed";
    qCCritical(vpn) << "The tunnel could not be removed";
    // SkipEmptyParts drops the empty piece after the final newline.
    const QStringList lines = QString::fromUtf8(contents(path)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    const QRegularExpression stamped(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) (\S+) (\S+): (.+)$)");
    const QStringList expected{
        "debug corvane.vpn: WireGuard tunnel is up", "info corvane.vpn: Kill switch lifted",
        "warning default: nft failed", "critical corvane.vpn: The tunnel could not be removed"};
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = stamped.match(lines.at(i));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(i)));
        // section(' ', 1) drops the leading timestamp and keeps level, category and text.
        QCOMPARE(lines.at(i).section(' ', 1), expected.at(i));
    }
    QCOMPARE(received, QStringList({"WireGuard tunnel is up", "Kill switch lifted", "nft failed",
                                    "The tunnel could not be removed"}));
}

void TestDiagnosticLog::keepsTwoFilesOfAtMostAMebibyte()
{
    // 2500 lines of 1000 characters, plus their stamps, well exceed two full files, forcing at
    // least one rotation.
    const QString line(1000, QLatin1Char('x'));
    for (int i = 0; i < 2500; ++i)
        qDebug().noquote() << line;
    QVERIFY(QFile::exists(path + ".1"));
    QVERIFY(QFileInfo(path).size() <= DiagnosticLog::maximumFileBytes);
    QVERIFY(QFileInfo(path + ".1").size() <= DiagnosticLog::maximumFileBytes);
    // The rotated file must be within 2000 bytes (two lines) of the cap, so rotation happens only
    // when the next line would not fit.
    QVERIFY(QFileInfo(path + ".1").size() > DiagnosticLog::maximumFileBytes - 2000);
    // Only one older file is kept; nothing is rotated to ".2".
    QVERIFY(!QFile::exists(path + ".2"));
}

void TestDiagnosticLog::onlyItsOwnerReadsIt()
{
    qDebug() << "Signing in";
    QCOMPARE(int(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)),
             0);
    // The folder must also be closed to group and others, so they can neither list it nor enter
    // it.
    QCOMPARE(int(QFileInfo(QFileInfo(path).path()).permissions() &
                 (QFileDevice::ExeGroup | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                  QFileDevice::ReadOther)),
             0);
}

// A value from the network with a line break in it stays inside its own record.
void TestDiagnosticLog::aMessageCannotForgeALine()
{
    qDebug().noquote()
        << "VPN connect API returned status: x\n2030-01-01T00:00:00.000 debug forged";
    const QStringList lines = QString::fromUtf8(contents(path)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    // The break is written as a backslash and "n", keeping the forged stamp inside the first
    // record.
    QVERIFY(lines.first().endsWith("status: x\\n2030-01-01T00:00:00.000 debug forged"));
}

QTEST_GUILESS_MAIN(TestDiagnosticLog)
#include "TestDiagnosticLog.moc"
