/*
 * Stores the covered flag, emitting coveredChanged only when it changes.
 */
#include "platform/WindowCover.h"

void WindowCover::setCovered(bool isNowCovered)
{
    if (covered == isNowCovered)
        return;
    covered = isNowCovered;
    emit coveredChanged(covered);
}
