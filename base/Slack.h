#pragma once

#include <cstdint>

namespace NexluminaBootStrapper {

// The capacity policy of String and the slack containers: grow with a margin of 3n/8 + 16, and
// shrink only when enough room would be freed to be worth a reallocation.
uint32_t CalculateSlack(uint32_t wanted, uint32_t capacity, uint32_t elementSize);

} // namespace NexluminaBootStrapper
