#include "base/StringList.h"

namespace NexluminaBootStrapper {

void StringList::Empty(uint32_t slack)
{
    Destroy(0, Count());
    SetCount(0);
    if (Capacity() != slack) {
        Resize(slack);
    }
}

uint32_t StringList::RemoveEmpty()
{
    for (uint32_t i = Count(); i-- > 0;) {
        if ((*this)[i].IsEmpty()) {
            RemoveAt(i, 1);
        }
    }
    return Count();
}

} // namespace NexluminaBootStrapper
