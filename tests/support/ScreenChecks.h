#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

// What a real display shows of a window, against what the window paints afresh.

// Where the screen shows something other than what the window paints afresh, less the
// antialiased rim of its mask, at five looks in a row; the two images go to
// $CORVANE_TEST_ARTIFACTS, when it names a folder, as name-painted.png and name-screen.png.
QRect differenceBetweenScreenAndPaint(QWidget *window, const QString &name);

// The same within area alone (in the window's coordinates), at once: for a caller that has just
// flushed what it changed and lets nothing else run.
QRect differenceBetweenScreenAndPaintNow(QWidget *window, const QRect &area, const QString &name);

// Captions under top that do not fit their label or run into a neighbouring label, each named
// with its label and text; and buttons too narrow for their caption.
QStringList captionsThatDoNotFit(QWidget *top);

// A difference found, in words for a failure message.
QString describe(const QRect &rect);
