#include "base/StringList.h"

#include <utility>

namespace NexluminaBootStrapper {

uint32_t StringList::RemoveEmpty()
{
    // Each kept String moves to its place in one pass, and the rest goes at once: a removal for
    // each empty one would move all that follow it, a cost in the square of their number.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < Count(); ++i) {
        if (!(*this)[i].IsEmpty()) {
            if (kept != i) {
                std::swap((*this)[kept], (*this)[i]);
            }
            ++kept;
        }
    }
    RemoveAt(kept, Count() - kept);
    return Count();
}

} // namespace NexluminaBootStrapper
