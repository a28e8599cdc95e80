#pragma once

#include <QObject>

#include <functional>

class QTimer;
class QWidget;
class WindowSight;

// The timer of something that only draws: it runs while its widget shows in a window someone
// can see (WindowSight: not minimised, hidden or covered) and the widget has something to move,
// and rests otherwise. Keep it as a member of the widget, so that it is gone before the widget's
// base is destroyed, and call reconsider() when what moves changes.
class DrawingTimer final : public QObject {
    Q_OBJECT

public:
    DrawingTimer(QWidget *widget, int intervalMs, std::function<bool()> moves);

    bool isActive() const;
    void reconsider();

signals:
    void timeout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *widget;
    QTimer *timer;
    WindowSight *sight = nullptr;
    std::function<bool()> moves;
};
