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

} // namespace NexluminaBootStrapper
