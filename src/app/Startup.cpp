#include "app/Startup.h"

#include "types/LogCategories.h"
#include "widgets/Theme.h"

#include <QApplication>
#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QSysInfo>
#include <QtGlobal>

void initResourceTree()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(generated);
}

void applyApplicationVersion()
{
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
}

void logStart()
{
    qCInfo(lcApp).noquote() << QStringLiteral("Corvane %1 starting on %2 (%3 %4, %5), Qt %6")
                                   .arg(QStringLiteral(CORVANE_VERSION),
                                        QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                                        QSysInfo::kernelVersion(),
                                        QSysInfo::currentCpuArchitecture(),
                                        QLatin1String(qVersion()));
}

void prepareProcess()
{
    // Icons pick their largest image for a screen at a scale of 2 instead of stretching one.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // No page draws with OpenGL: without this, Qt readies every window for it, and on X11 the
    // first window then loads the system's OpenGL driver (a software one under Xvfb, LLVM
    // included), which costs about 90 ms and several MiB at every start.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    // Qt's bearer management would wake every ten seconds to list the network interfaces; the
    // client watches the routes itself. (A negative value makes Qt warn at every start.)
    if (qEnvironmentVariableIsEmpty("QT_BEARER_POLL_TIMEOUT"))
        qputenv("QT_BEARER_POLL_TIMEOUT", "2147483647");
}

void setUpApplication()
{
    applyApplicationVersion();
    // The desktop finds the entry, icon and window group by this name (Wayland's app id too).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.corvane.Corvane"));
    initResourceTree();
    installApplicationFont();
}

bool installApplicationFont(const QString &fontPath)
{
    const int fontId = QFontDatabase::addApplicationFont(fontPath);
    if (fontId < 0)
        return false;
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    if (families.isEmpty())
        return false;
    const QString family = families.first();
    QFont::insertSubstitution(QLatin1String(Theme::fontFamily), family);
    QApplication::setFont(QFont(family));
    return true;
}
