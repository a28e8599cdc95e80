// A local user flooding the system helper: sends every call at once on one connection to the
// system bus, waits for all the answers and prints how many of each came back, one
// "<reply type or error name> <count>" line each, sorted.
//
//   flood_helper <large installs> <bytes each> <small blocks>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QMap>

#include <cstdio>

namespace {

QDBusMessage helperCall(const char *method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.corvane.Helper1"), QStringLiteral("/org/corvane/Helper1"),
        QStringLiteral("org.corvane.Helper1"), method);
    message.setArguments(arguments);
    return message;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: flood_helper <large installs> <bytes each> <small blocks>\n");
        return 2;
    }
    qDBusRegisterMetaType<QList<QStringList>>();
    const int largeInstalls = QByteArray(argv[1]).toInt();
    const int largeSize = QByteArray(argv[2]).toInt();
    const int smallBlocks = QByteArray(argv[3]).toInt();

    QDBusConnection bus = QDBusConnection::systemBus();
    QList<QDBusMessage> calls;
    const QString large(largeSize, QLatin1Char('a'));
    for (int i = 0; i < largeInstalls; ++i)
        calls << helperCall("Install", {large});
    const QList<QStringList> services{{QStringLiteral("192.0.2.1:443")}};
    for (int i = 0; i < smallBlocks; ++i)
        calls << helperCall("PutKillSwitch",
                            {QVariant::fromValue(services), false, false, QStringList()});

    QMap<QString, int> answers;
    int unanswered = calls.size();
    for (const QDBusMessage &call : calls) {
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 120000), &app);
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, &app,
            [&](QDBusPendingCallWatcher *finished) {
                const QDBusMessage reply = finished->reply();
                ++answers[reply.type() == QDBusMessage::ErrorMessage ? reply.errorName()
                                                                     : QStringLiteral("reply")];
                if (--unanswered == 0)
                    app.quit();
            });
    }
    if (unanswered > 0)
        app.exec();
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        std::printf("%s %d\n", qPrintable(it.key()), it.value());
    return 0;
}
