#include "json/SplitString.h"

namespace NexluminaBootStrapper {

bool SplitString(const String& text, const String& separator, String* head, String* tail, bool fromEnd)
{
    const int32_t found = separator.IsEmpty() ? -1 : text.Find(separator, fromEnd);
    if (found < 0) {
        return false;
    }
    const auto at = static_cast<uint32_t>(found);
    if (head != nullptr) {
        *head = text.Left(found);
    }
    if (tail != nullptr) {
        *tail = text.Mid(at + separator.Length(), text.Length() - at - separator.Length());
    }
    return true;
}

} // namespace NexluminaBootStrapper
