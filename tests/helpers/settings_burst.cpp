// Writes the member's settings in a burst until it is killed, or reads what a killed burst left.
//
//   settings_burst write   turns the kill switch on, prints "writing" once that is stored, then
//                          changes other settings without pause, the switch among them
//   settings_burst read    prints the kill switch as the store holds it: on, off or missing
#include "storage/AppSettings.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstdio>

namespace {

int readKillSwitch()
{
    const QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                          AppSettings::organizationName(), AppSettings::applicationName());
    const QVariant stored = store.value(QStringLiteral("data1/%1").arg(AppSettings::KillSwitch));
    std::printf("%s\n", !stored.isValid() ? "missing" : stored.toBool() ? "on" : "off");
    return 0;
}

[[noreturn]] void writeForever()
{
    AppSettings::setSwitchState(AppSettings::KillSwitch, true);
    AppSettings::waitForWrites();
    std::printf("writing\n");
    std::fflush(stdout);
    for (int round = 0;; ++round) {
        AppSettings::setValue(AppSettings::LastEmail,
                              QStringLiteral("member%1@corvane.test").arg(round));
        AppSettings::setValue(AppSettings::LastServerId, round);
        AppSettings::setSwitchState(AppSettings::AutoConnect, round % 2 == 0);
        AppSettings::setFavoriteServerIds({round, round + 1});
        AppSettings::waitForWrites();
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("read"))
        return readKillSwitch();
    if (arguments.value(1) == QLatin1String("write"))
        writeForever();
    std::fprintf(stderr, "usage: settings_burst write|read\n");
    return 2;
}
