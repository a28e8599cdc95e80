#pragma once

#include "widgets/DrawingTimer.h"

#include <QList>
#include <QWidget>

class QLabel;

// Sixteen dots on a circle; the brightest advances clockwise one dot per tick, followed by seven
// fading ones.
class LoadingAnimation : public QWidget {
    Q_OBJECT

public:
    explicit LoadingAnimation(QWidget *parent = nullptr);

    static constexpr int tickMs = 41;

    bool isAnimating() const;

private slots:
    void updateAnimation();

private:
    QList<QLabel *> labels;
    // The dots turn only where someone can see them.
    DrawingTimer drawing;
};
