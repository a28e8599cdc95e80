/*
 * Decides whether a top-level widget can be seen by filtering events on both the widget and its
 * native QWindow, and by consulting a WindowCover for that native window. watchNativeWindow
 * follows the QWindow as it appears or is replaced and rebuilds the cover, and reconsider joins
 * visibility, minimisation, exposure and cover into one flag, emitting only on change.
 */
#include "platform/WindowSight.h"

#include "platform/WindowCover.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

WindowSight *WindowSight::of(QWidget *widget)
{
    QWidget *topLevel = widget->window();
    // Only direct children are searched, so each top-level window has one sight, returned on every
    // later call.
    if (auto *existing = topLevel->findChild<WindowSight *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new WindowSight(topLevel);
}

WindowSight::WindowSight(QWidget *topLevel)
    : QObject(topLevel)
    , topLevel(topLevel)
{
    topLevel->installEventFilter(this);
    watchNativeWindow();
    reconsider();
}

// The native window comes with the first show and is made anew when the window's kind changes;
// its exposure is told to it, not to the widget.
void WindowSight::watchNativeWindow()
{
    QWindow *handle = topLevel->windowHandle();
    // Nothing is redone while the handle is unchanged and either a cover already watches it or
    // there is no native or platform window yet to watch.
    if (handle == nativeWindow && (cover || !handle || !handle->handle()))
        return;
    if (nativeWindow)
        nativeWindow->removeEventFilter(this);
    // The old cover watched the previous native window.
    delete cover;
    cover = nullptr;
    nativeWindow = handle;
    if (!nativeWindow)
        return;
    nativeWindow->installEventFilter(this);
    if (!nativeWindow->handle())
        return;
    cover = WindowCover::watch(nativeWindow, this);
    connect(cover, &WindowCover::coveredChanged, this, &WindowSight::reconsider);
}

bool WindowSight::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WinIdChange:
        if (watched == topLevel)
            watchNativeWindow();
        reconsider();
        break;
    case QEvent::Hide:
    case QEvent::Expose:
    case QEvent::WindowStateChange:
        reconsider();
        break;
    default:
        break;
    }
    // Returning false lets every event go on to its target.
    return false;
}

void WindowSight::reconsider()
{
    // seen starts false, so the first call emits only when the window can be seen.
    const bool canNowBeSeen = topLevel->isVisible() && !topLevel->isMinimized() && nativeWindow &&
                              nativeWindow->isExposed() && !(cover && cover->isCovered());
    if (seen == canNowBeSeen)
        return;
    seen = canNowBeSeen;
    emit canBeSeenChanged(seen);
}
