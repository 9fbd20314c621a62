#include "net/RequestHeader.h"

#include "base/TextConversion.h"

namespace NexluminaBootStrapper {

void RequestHeaderList::Add(const String& name, const String& value)
{
    pairs_.Add(RequestHeader{name, value});
}

void RequestHeaderList::AddInt(const String& name, int32_t value)
{
    Add(name, IntToString(value));
}

void RequestHeaderList::Remove(const String& name)
{
    for (uint32_t i = 0; i < pairs_.Count(); ++i) {
        if (pairs_.At(i).name == name) {
            pairs_.RemoveAt(i);
            return;
        }
    }
}

} // namespace NexluminaBootStrapper
