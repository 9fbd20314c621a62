#include "launcher/UiTick.h"

#include <cmath>

namespace NexluminaBootStrapper {

void UiTick::Advance(float dt)
{
    tick_ = false;
    accumulator_ += dt;
    if (accumulator_ > 1.0f) {
        accumulator_ -= std::floor(accumulator_);
        tick_ = true;
    }
}

} // namespace NexluminaBootStrapper
