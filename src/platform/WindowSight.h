#pragma once

#include <QObject>

class QWidget;
class QWindow;
class WindowCover;

// Whether a top-level window is where someone can see it: shown, not minimised, exposed by the
// window system and not wholly covered where that can be told. What only draws runs while it says
// so, so that a window nobody looks at wakes nothing.
class WindowSight : public QObject {
    Q_OBJECT

public:
    // The one sight of the widget's top-level window, made on first asking and owned by it.
    static WindowSight *of(QWidget *widget);

    bool canBeSeen() const { return seen; }

signals:
    void canBeSeenChanged(bool canBeSeen);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowSight(QWidget *topLevel);

    void watchNativeWindow();
    void reconsider();

    QWidget *topLevel;
    QWindow *nativeWindow = nullptr;
    WindowCover *cover = nullptr;
    bool seen = false;
};
