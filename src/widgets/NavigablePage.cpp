/*
 * A dialog page whose navigation zones are recognised by where the mouse presses, each also
 * reachable through a NavigationBar key; a press elsewhere drags the window, and focus moves by
 * position through FocusScope.
 */
#include "widgets/NavigablePage.h"

#include "widgets/FocusScope.h"
#include "widgets/NavigationBar.h"

#include <QHideEvent>
#include <QMouseEvent>
#include <QPushButton>

void NavigablePage::setNavigationZones(const QVector<Zone> &zones)
{
    navigationZones = zones;
    // Each zone gets a key over its bar item, and clicking the key runs the zone's own action.
    for (const Zone &zone : zones)
        connect(NavigationBar::addKey(this, zone.item), &QPushButton::clicked, this, zone.action);
    FocusScope::orderByPosition(this);
}

bool NavigablePage::focusNextPrevChild(bool next)
{
    // A page being hidden hands the focus on as any widget does.
    if (!isVisible())
        return QDialog::focusNextPrevChild(next);
    return FocusScope::move(this, next);
}

void NavigablePage::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Spontaneous hides come from the window system, such as minimising, so hidden is emitted only
    // when the program hides the page.
    if (!event->spontaneous())
        emit hidden();
}

void NavigablePage::mousePressEvent(QMouseEvent *event)
{
    const QPoint position = event->localPos().toPoint();
    for (const Zone &zone : qAsConst(navigationZones)) {
        // itemArea with the page includes the bar's lift, so a press matches where the item is
        // drawn now; a matched press neither drags nor reaches QDialog.
        if (NavigationBar::itemArea(this, zone.item).contains(position)) {
            zone.action();
            return;
        }
    }
    // The window the page lies in goes along, or the page itself where it stands alone.
    drag.start(parentWidget() ? parentWidget()->window() : this, event->globalPos());
    QDialog::mousePressEvent(event);
}

void NavigablePage::mouseMoveEvent(QMouseEvent *event)
{
    if (drag.follow(event->globalPos(), event->buttons()))
        event->accept();
    else
        QDialog::mouseMoveEvent(event);
}

void NavigablePage::mouseReleaseEvent(QMouseEvent *event)
{
    drag.stop();
    QDialog::mouseReleaseEvent(event);
}
