#include "engine/BrowserRestarts.h"

namespace NexluminaBootStrapper::Engine {

void BrowserRestarts::BrowserEnded()
{
    underWay_ = true;
    ended_ = 0;
    nextStart_ = 0;
}

bool BrowserRestarts::StartEnded(double now)
{
    if (!underWay_) {
        underWay_ = true;
        ended_ = 0;
    }
    if (++ended_ >= starts) {
        underWay_ = false;
        return false;
    }
    nextStart_ = now + firstPauseSeconds * double(1 << (ended_ - 1));
    return true;
}

} // namespace NexluminaBootStrapper::Engine
