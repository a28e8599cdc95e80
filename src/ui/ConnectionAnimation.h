#pragma once

#include "widgets/DrawingTimer.h"

#include <QPixmap>
#include <QWidget>

// The large round connect button, painted in code and animated by connection state.
class ConnectionAnimation : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionAnimation(QWidget *parent = nullptr);

    void setTexts(const QString &connectedText, const QString &busyText, const QString &idleText);
    void setState(int state);

    int currentAngle() const { return angle; }
    double currentLevel() const { return level; }
    QString caption() const;
    // The arcs turn while the button shows where someone can see it and the tunnel is not
    // connected; a connected ring is still, and nothing runs while the button is hidden, its
    // window minimised or covered.
    bool isAnimating() const;

    static constexpr int tickMs = 33;

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void slotTimerAlarm();

private:
    void paintStill(QPainter &painter) const;
    void paintArcs(QPainter &painter) const;

    // What does not turn, painted once per state, text and size: each frame draws it and the arcs.
    QPixmap still;
    int angle = 0;
    double level = 0.0;
    int state = 1;
    QString connectedText = QStringLiteral("DISCONNECT");
    QString busyText = QStringLiteral("CONNECTING...");
    QString idleText = QStringLiteral("DISCONNECTED");
    // Declared last: it reads the state above, and goes before them.
    DrawingTimer drawing;
};
