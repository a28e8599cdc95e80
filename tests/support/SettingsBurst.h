#pragma once

#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>

// Starts the settings burst writer (tests/helpers/settings_burst) again and again, kills it at a
// random moment of its writing each time, and reads what it left: one "on", "off" or "missing"
// per round for the kill switch, which every round turned on before its burst.
inline QStringList killSwitchAfterKilledBursts(const QString &program, int rounds)
{
    QStringList found;
    QRandomGenerator moments(20261212);
    for (int round = 0; round < rounds; ++round) {
        QProcess writer;
        writer.start(program, {QStringLiteral("write")});
        if (!writer.waitForStarted(20000) || !writer.waitForReadyRead(20000))
            return found << QStringLiteral("the writer did not start");
        QThread::msleep(moments.bounded(40));
        writer.kill();
        writer.waitForFinished(20000);
        QProcess reader;
        reader.start(program, {QStringLiteral("read")});
        reader.waitForFinished(20000);
        found << QString::fromLatin1(reader.readAllStandardOutput()).trimmed();
    }
    return found;
}
