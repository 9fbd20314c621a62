#pragma once

#include "base/Array.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// Appends n bytes with doubling growth, so a large buffer filled chunk by chunk is not copied
// again for every chunk (Insert grows by exactly the bytes it inserts).
void AppendBytes(Array<uint8_t>& output, const uint8_t* bytes, uint32_t n);

} // namespace NexluminaBootStrapper
