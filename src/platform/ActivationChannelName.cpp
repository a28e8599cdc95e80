#include "platform/ActivationChannelName.h"

#ifndef Q_OS_WIN
#include "platform/StateDirectory.h"
#include "types/LogCategories.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Platform {

#ifndef Q_OS_WIN
namespace {

// The member's runtime folder; without one, a folder of the member's own under their state
// folder, which only they may enter. Never a name in the shared temporary folder, where another
// user could take it first. Empty where even that folder is not the member's alone.
QString privateRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime;
    const QString folder = stateDirectory() + QStringLiteral("/run");
    QDir().mkpath(folder);
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    struct stat status {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid() || (status.st_mode & 077) != 0) {
        qCWarning(lcPlatform).noquote() << "No private folder for the command channel:" << folder;
        return QString();
    }
    return folder;
}

} // namespace
#endif

QString activationChannelName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("corvane-activate-") + qEnvironmentVariable("USERNAME");
#else
    const QString folder = privateRuntimeFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QStringLiteral("/corvane-%1.activate").arg(::getuid());
#endif
}

QString instanceGuardKey(const QString &base)
{
#ifdef Q_OS_WIN
    return base;
#else
    return base + QStringLiteral("_%1").arg(::getuid());
#endif
}

} // namespace Platform
