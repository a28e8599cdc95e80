/*
 * Starts the helper. It reads its options and limits PATH to the given folders, then connects to
 * the system bus. It builds a HelperService on the root-only runtime folder and exports its
 * adaptors at the helper's object path before claiming its bus name, then runs the event loop. It
 * exits with 1 when there is no system bus, or when the object or the name cannot be registered.
 */
#include "helper/HelperService.h"
#include "helper/PolkitAuthority.h"
#include "vpn/HelperInterface.h"
#include "vpn/LocalTunnelTools.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// systemd's RuntimeDirectory=, else the same place by hand; only root may enter it.
QString runtimeDirectory()
{
    // RUNTIME_DIRECTORY may name several folders separated by colons, and only the first is taken:
    // "/run/a:/run/b" gives "/run/a".
    const QString fromSystemd = qEnvironmentVariable("RUNTIME_DIRECTORY").section(':', 0, 0);
    const QString path =
        fromSystemd.isEmpty() ? QStringLiteral("/run/corvane-helper") : fromSystemd;
    QDir().mkpath(path);
    // Owner-only rights are set whether systemd or mkpath made the folder, since the owner record
    // is kept in it.
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Corvane's system helper: tunnel and kill switch for the Corvane client, "
                       "on the system bus as org.corvane.Helper1"));
    parser.addHelpOption();
    const QCommandLineOption idleExit(QStringLiteral("idle-exit-seconds"),
                                      QStringLiteral("Exit after this long with nothing to keep."),
                                      QStringLiteral("seconds"), QStringLiteral("60"));
    parser.addOption(idleExit);
    const QCommandLineOption watchInterval(
        QStringLiteral("watch-milliseconds"),
        QStringLiteral("Look at the tunnel held this often, to say when it changes."),
        QStringLiteral("milliseconds"), QString::number(HelperService::defaultWatchIntervalMs));
    parser.addOption(watchInterval);
    // The bus starts the helper with no PATH at all (and a PATH from elsewhere is not to be
    // trusted by a root service): the tools and what they run themselves (wg-quick runs ip, wg,
    // resolvconf) are found in the system's folders only.
    const QCommandLineOption toolPath(
        QStringLiteral("tool-path"),
        QStringLiteral("Where the tools are found, folders separated by colons."),
        QStringLiteral("folders"),
        QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"));
    parser.addOption(toolPath);
    const QCommandLineOption toolDeadline(
        QStringLiteral("tool-deadline-milliseconds"),
        QStringLiteral("End an install or a removal still running after this long, as failed."),
        QStringLiteral("milliseconds"), QString::number(LocalTunnelTools::defaultRunDeadlineMs));
    parser.addOption(toolDeadline);
    parser.process(app);
    // PATH is replaced before any tool can run. The given folders are used as they stand.
    qputenv("PATH", parser.value(toolPath).toLocal8Bit());

    PolkitAuthority::registerTypes();
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "corvane-helper: no system bus\n");
        return 1;
    }
    // The idle time is given in seconds and passed on in milliseconds. The watch interval has a
    // floor of 100 ms: "50" gives 100, and so does text that is not a number, since toInt gives 0.
    HelperService service(bus, runtimeDirectory(), parser.value(idleExit).toInt() * 1000,
                          qMax(100, parser.value(watchInterval).toInt()));
    // The tool deadline is clamped to 100 ms through 10 minutes: "0" gives 100 and "900000" gives
    // 600000.
    service.setToolDeadline(qBound(100, parser.value(toolDeadline).toInt(), 600000));
    // The object is registered before the name is claimed, so a call arriving as soon as the name
    // is owned already finds it.
    if (!bus.registerObject(QLatin1String(HelperInterface::objectPath), &service,
                            QDBusConnection::ExportAdaptors) ||
        !bus.registerService(QLatin1String(HelperInterface::serviceName))) {
        std::fprintf(stderr, "corvane-helper: cannot own %s\n", HelperInterface::serviceName);
        return 1;
    }
    return app.exec();
}
