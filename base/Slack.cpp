#include "base/Slack.h"

namespace NexluminaBootStrapper {

uint32_t CalculateSlack(uint32_t wanted, uint32_t capacity, uint32_t elementSize)
{
    const auto n = static_cast<int64_t>(wanted);
    const auto c = static_cast<int64_t>(capacity);
    if (static_cast<int32_t>(wanted) >= static_cast<int32_t>(capacity)) {
        return n > 0 ? static_cast<uint32_t>(n + 3 * n / 8 + 16) : 0;
    }
    const bool muchFreed = (c - n) * elementSize >= 16384 || 3 * n < 2 * c;
    const bool worthIt = c - n > 64 || n == 0;
    return muchFreed && worthIt ? wanted : capacity;
}

} // namespace NexluminaBootStrapper
