#include "platform/WindowCover.h"

// The desktop window manager composes every window and says nothing of what covers it; a
// minimised window is told by its exposure instead.
WindowCover *WindowCover::watch(QWindow *, QObject *parent)
{
    return new WindowCover(parent);
}
