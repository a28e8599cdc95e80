/*
 * Records where the pointer and the windows stood at the press and moves both by the pointer's
 * offset from there until stop clears them.
 */
#include "widgets/WindowDrag.h"

void WindowDrag::start(QWidget *dragged, const QPoint &globalPos, QWidget *alongWith)
{
    dragWindow = dragged;
    companionWindow = alongWith;
    pressPos = globalPos;
    dragWindowStartPos = dragged ? dragged->pos() : QPoint();
    companionStartPos = alongWith ? alongWith->pos() : QPoint();
}

bool WindowDrag::follow(const QPoint &globalPos, Qt::MouseButtons buttons)
{
    // A destroyed window reads as null through QPointer, so it ends the following.
    if (!dragWindow || !(buttons & Qt::LeftButton))
        return false;
    // Press at (100,100), pointer now at (130,90): each window goes to its start position plus
    // (30,-10).
    const QPoint offset = globalPos - pressPos;
    dragWindow->move(dragWindowStartPos + offset);
    if (companionWindow)
        companionWindow->move(companionStartPos + offset);
    return true;
}

void WindowDrag::stop()
{
    dragWindow = nullptr;
    companionWindow = nullptr;
}
