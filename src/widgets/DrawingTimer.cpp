/*
 * Starts and stops a QTimer whose timeouts are relayed as this object's timeout signal, deciding
 * from the widget's show and hide events and from its window's WindowSight.
 */
#include "widgets/DrawingTimer.h"

#include "platform/WindowSight.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

DrawingTimer::DrawingTimer(QWidget *widget, int intervalMs, std::function<bool()> moves)
    : widget(widget)
    , timer(new QTimer(this))
    , moves(std::move(moves))
{
    timer->setInterval(intervalMs);
    connect(timer, &QTimer::timeout, this, &DrawingTimer::timeout);
    widget->installEventFilter(this);
}

bool DrawingTimer::isActive() const
{
    return timer->isActive();
}

void DrawingTimer::reconsider()
{
    // sight stays null until the first Show, so the timer cannot run before then; moves() is asked
    // last, only once the widget can be seen.
    if (widget->isVisible() && sight && sight->canBeSeen() && moves())
        timer->start();
    else
        timer->stop();
}

// The window's sight is asked for when the widget first shows: only then is its window known.
bool DrawingTimer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != widget)
        return false;
    if (event->type() == QEvent::Show && !sight) {
        sight = WindowSight::of(widget);
        connect(sight, &WindowSight::canBeSeenChanged, this, &DrawingTimer::reconsider);
    }
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        reconsider();
    // Returning false lets the widget handle its own show and hide as well.
    return false;
}
