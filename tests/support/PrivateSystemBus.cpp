/*
 * Starts a private dbus-daemon from a written configuration, reads the address it prints and
 * exports it as the system bus address, then starts the fake polkit authority on that bus. The
 * authority's answer file and log sit in the scratch folder and reach it through FAKE_POLKIT_*
 * variables set before it starts. When the helper is activatable, the configuration gains a
 * service folder whose file lets the bus launch the helper, which exits after one idle second.
 * Teardown ends the helper, found by its pid on the bus, then the authority, then the daemon.
 */
#include "PrivateSystemBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <signal.h>

namespace {

constexpr int startTimeoutMs = 10000;

// The bus's configuration, with the helper's activation file in a folder of its own when the
// helper is to be found.
QString writeConfiguration(const QTemporaryDir &scratch, PrivateSystemBus::Helper helper,
                           PrivateSystemBus::Tools tools, const QStringList &helperArguments)
{
    QFile base(QStringLiteral(CORVANE_SYSTEM_BUS_CONFIG));
    base.open(QIODevice::ReadOnly);
    QString config = QString::fromUtf8(base.readAll());
    // With Missing, the placeholder is left untouched, so the bus has no activation file for the
    // helper's name.
    if (helper == PrivateSystemBus::Helper::Activatable) {
        const QString services = scratch.filePath(QStringLiteral("services"));
        QDir().mkpath(services);
        QString exec = QStringLiteral(CORVANE_HELPER_PROGRAM " --idle-exit-seconds 1");
        if (tools == PrivateSystemBus::Tools::Fakes)
            exec += QStringLiteral(" --tool-path ") + qEnvironmentVariable("PATH");
        // Arguments are joined with single spaces and no quoting, so an argument holding a space
        // becomes several words on the Exec line.
        for (const QString &argument : helperArguments)
            exec += QLatin1Char(' ') + argument;
        QFile service(services + QStringLiteral("/org.corvane.Helper1.service"));
        service.open(QIODevice::WriteOnly);
        service.write(QStringLiteral("[D-BUS Service]\nName=org.corvane.Helper1\nExec=%1\n"
                                     "User=root\n")
                          .arg(exec)
                          .toUtf8());
        // The base configuration's placeholder becomes the service folder; a base without the
        // placeholder gets no servicedir.
        config.replace(QStringLiteral("<!-- HELPER SERVICE DIR -->"),
                       QStringLiteral("<servicedir>%1</servicedir>").arg(services));
    }
    const QString path = scratch.filePath(QStringLiteral("system-bus.conf"));
    QFile written(path);
    written.open(QIODevice::WriteOnly);
    written.write(config.toUtf8());
    return path;
}

} // namespace

PrivateSystemBus::PrivateSystemBus(Helper helper, Tools tools, const QStringList &helperArguments)
{
    const QString config = writeConfiguration(scratch, helper, tools, helperArguments);
    // Set before the authority starts below, so it inherits both paths.
    qputenv("FAKE_POLKIT_ANSWER_FILE", scratch.filePath("polkit-answer").toLocal8Bit());
    qputenv("FAKE_POLKIT_LOG", scratch.filePath("polkit.log").toLocal8Bit());
    // The answer file starts as a plain "yes" for every action.
    setPolkitAnswer(true);

    daemon.setProcessChannelMode(QProcess::SeparateChannels);
    // By full path: a test may have left only fake programs on PATH.
    const QStringList systemFolders{QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
    QStringList command{
        QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"), systemFolders),
        QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
        QStringLiteral("--print-address=1"), QStringLiteral("--nopidfile")};
    // What the bus starts inherits its environment: none at all, as the system bus gives. Qt 5
    // starts a program with an empty environment as with an inherited one, so env clears it.
    if (tools == Tools::System)
        command = QStringList{QStandardPaths::findExecutable(QStringLiteral("env"), systemFolders),
                              QStringLiteral("-i")} +
                  command;
    daemon.start(command.first(), command.mid(1));
    // If the daemon does not start or print its address in time, busAddress stays empty and the
    // authority never starts, so isRunning reports false.
    if (!daemon.waitForStarted(startTimeoutMs) || !daemon.waitForReadyRead(startTimeoutMs))
        return;
    // --print-address=1 writes the address as the first line of standard output.
    busAddress = QString::fromUtf8(daemon.readLine()).trimmed();
    // From here on, anything in this process or its children that opens the system bus reaches the
    // private one.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.toUtf8());

    authority.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    authority.start(QStringLiteral(FAKE_POLKIT_PROGRAM), QStringList());
    // The authority counts as ready once it writes to standard output; with no output in time it
    // is killed, which leaves isRunning false.
    if (!authority.waitForReadyRead(startTimeoutMs))
        authority.kill();
}

PrivateSystemBus::~PrivateSystemBus()
{
    // The bus going away does not end the helper: end it first.
    if (const qint64 helper = helperProcessId())
        ::kill(pid_t(helper), SIGTERM);
    // Authority before daemon; each gets terminate, up to 3 s to finish, then kill.
    for (QProcess *process : {&authority, &daemon}) {
        process->terminate();
        if (!process->waitForFinished(3000))
            process->kill();
        process->waitForFinished(3000);
    }
}

QString PrivateSystemBus::log() const
{
    // Reading empties the process's buffer, so each call returns only what arrived since the
    // previous one.
    return QString::fromUtf8(const_cast<QProcess &>(daemon).readAllStandardError());
}

void PrivateSystemBus::setPolkitAnswer(bool authorized)
{
    // Truncate also drops any per-action lines added before.
    QFile answer(scratch.filePath("polkit-answer"));
    answer.open(QIODevice::WriteOnly | QIODevice::Truncate);
    answer.write(authorized ? "yes\n" : "no\n");
}

void PrivateSystemBus::setPolkitAnswer(bool authorized, const QString &action,
                                       bool actionAuthorized, int delayMs)
{
    // The default rewrites the whole file, so the action's line must be appended after it, not
    // before.
    setPolkitAnswer(authorized);
    addPolkitAnswer(action, actionAuthorized, delayMs);
}

void PrivateSystemBus::addPolkitAnswer(const QString &action, bool actionAuthorized, int delayMs)
{
    QFile answer(scratch.filePath("polkit-answer"));
    answer.open(QIODevice::Append);
    // The two-argument arg fills %1 and %2, the next fills %3: addPolkitAnswer("a.b", false, 250)
    // writes "a.b no 250".
    answer.write(QStringLiteral("%1 %2 %3\n")
                     .arg(action, actionAuthorized ? "yes" : "no")
                     .arg(delayMs)
                     .toUtf8());
}

QStringList PrivateSystemBus::polkitChecks() const
{
    QFile log(scratch.filePath("polkit.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
}

qint64 PrivateSystemBus::helperProcessId() const
{
    // No address means the daemon never started, so there is no helper to find.
    if (busAddress.isEmpty())
        return 0;
    // A separate connection named "observer" is opened on the private bus for this one query and
    // dropped after it.
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("observer"));
    const QDBusReply<uint> pid = bus.interface()->servicePid(QStringLiteral("org.corvane.Helper1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("observer"));
    // The reply is invalid when no process owns the name, which gives 0.
    return pid.isValid() ? pid.value() : 0;
}
