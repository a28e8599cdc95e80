#pragma once

#include <QObject>

class QWindow;

// Whether a window is wholly covered by other windows or by a screen locker. On X11 without a
// compositor it is worked out from the windows stacked above; where a compositor draws the
// windows (which may let the window show through) and on other systems nothing tells, and a
// window counts as uncovered.
class WindowCover : public QObject {
    Q_OBJECT

public:
    // Watches the window's native window as it is now; each operating system gives its own.
    static WindowCover *watch(QWindow *window, QObject *parent);

    bool isCovered() const { return covered; }

signals:
    void coveredChanged(bool covered);

protected:
    explicit WindowCover(QObject *parent)
        : QObject(parent)
    {}

    void setCovered(bool isNowCovered);

private:
    bool covered = false;
};
