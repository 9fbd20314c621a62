#pragma once

#include "base/String.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// The hash of the hashed map's keys: each UTF-16 unit, low byte then high byte, stepped through
// Crc32Table from 0 with no final inversion. Letter case is kept, unlike String's comparisons.
uint32_t StringHash(const String& text);

// The hashed map's default hasher: StringHash, for keys that nobody outside chooses.
struct StringHasher {
    uint32_t operator()(const String& key) const { return StringHash(key); }
};

} // namespace NexluminaBootStrapper
