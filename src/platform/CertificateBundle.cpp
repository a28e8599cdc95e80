#include "platform/CertificateBundle.h"

#include <QCoreApplication>

QString Platform::certificateBundlePath()
{
#ifdef Q_OS_WIN
    // The installer puts the program under Program Files, which only administrators write.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/cert.pem");
#else
    return QStringLiteral("/etc/ssl/cert.pem");
#endif
}
