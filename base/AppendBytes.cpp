/*
 * Grows the output's block by doubling when the new bytes do not fit, then copies them in behind
 * the old count.
 */
#include "base/AppendBytes.h"

#include <algorithm>
#include <cstring>

namespace NexluminaBootStrapper {

void AppendBytes(Array<uint8_t>& output, const uint8_t* bytes, uint32_t n)
{
    const uint32_t count = output.Count();
    if (output.Capacity() - count < n) {
        const uint64_t doubled = uint64_t{output.Capacity()} * 2;
        // Capacity 8, count 6: n 4 gives 16, n 20 gives 26.
        output.Reserve(static_cast<uint32_t>(std::clamp<uint64_t>(doubled, uint64_t{count} + n, UINT32_MAX)));
    }
    output.SetCount(count + n, 0);
    if (n > 0) {
        std::memcpy(output.Data() + count, bytes, n);
    }
}

} // namespace NexluminaBootStrapper
