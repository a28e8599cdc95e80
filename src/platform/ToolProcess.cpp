/*
 * Runs a tool under a single-shot deadline that starts with the process and stops when it
 * finishes. On timeout, killGroup kills the process group the child made for itself, then the
 * process.
 */
#include "platform/ToolProcess.h"

#include <QTimer>

#ifndef Q_OS_WIN
#include <csignal>
#include <unistd.h>
#endif

ToolProcess::ToolProcess(int deadlineMs, QObject *parent)
    : QProcess(parent)
    , deadline(new QTimer(this))
{
    deadline->setSingleShot(true);
    deadline->setInterval(deadlineMs);
    connect(deadline, &QTimer::timeout, this, &ToolProcess::killGroup);
    connect(this, &QProcess::started, deadline, qOverload<>(&QTimer::start));
    connect(this, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), deadline,
            &QTimer::stop);
}

void ToolProcess::killGroup()
{
#ifndef Q_OS_WIN
    // A negative pid sends the signal to the whole group; there is no id before start.
    if (processId() > 0)
        ::kill(-pid_t(processId()), SIGKILL);
#endif
    kill();
}

// In the child, before the tool starts: its own group, which killGroup ends whole.
void ToolProcess::setupChildProcess()
{
#ifndef Q_OS_WIN
    ::setpgid(0, 0);
#endif
}
