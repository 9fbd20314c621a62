#include "base/StringList.h"

namespace NexluminaBootStrapper {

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
