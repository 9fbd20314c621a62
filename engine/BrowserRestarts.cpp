/*
 * Each browser end uses up one start of the series or, after long enough work, opens a new one.
 */
#include "engine/BrowserRestarts.h"

namespace NexluminaBootStrapper::Engine {

void BrowserRestarts::ViewMade(double now)
{
    underWay_ = false;
    if (!viewMade_) {
        viewMade_ = now;
    }
}

bool BrowserRestarts::BrowserEnded(double now, double failed)
{
    const bool worked = viewMade_ && failed - *viewMade_ >= workedSeconds;
    viewMade_.reset();
    underWay_ = true;
    // A spent series leaves its count at the limit; the next end resets it here.
    if (worked || ended_ >= starts) {
        ended_ = 0;
    }
    if (worked) {
        nextStart_ = now;
        return true;
    }
    if (++ended_ >= starts) {
        underWay_ = false;
        return false;
    }
    // Ends 1, 2 and 3 pause 0.1, 0.2 and 0.4 s.
    nextStart_ = now + firstPauseSeconds * double(1 << (ended_ - 1));
    return true;
}

void BrowserRestarts::End()
{
    underWay_ = false;
    ended_ = 0;
    viewMade_.reset();
}

} // namespace NexluminaBootStrapper::Engine
