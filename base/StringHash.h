#pragma once

#include "base/String.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// The hash of the hashed map's keys: each UTF-16 unit, low byte then high byte, stepped through
// Crc32Table from 0 with no final inversion. Letter case is kept, unlike String's comparisons.
uint32_t StringHash(const String& text);

} // namespace NexluminaBootStrapper
