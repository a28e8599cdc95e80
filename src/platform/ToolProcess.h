#pragma once

#include <QProcess>

class QTimer;

// A tool run in a process group of its own, with a deadline: one still running when it passes is
// ended with every program it started (wg-quick runs ip, wg and resolvconf) and finishes as a
// crash, which no caller takes for success.
class ToolProcess final : public QProcess {
    Q_OBJECT

public:
    explicit ToolProcess(int deadlineMs, QObject *parent = nullptr);

    // Ends the tool and what it started, at once.
    void killGroup();

protected:
    void setupChildProcess() override;

private:
    QTimer *deadline;
};
