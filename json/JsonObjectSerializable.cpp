#include "json/JsonObjectSerializable.h"

#include "base/DebugLog.h"

namespace NexluminaBootStrapper {

String JsonObjectSerializable::ToTypedString() const
{
    return GetTypeName() + u"|" + ToJsonString();
}

bool JsonObjectSerializable::Deserialize(const uint8_t*, uint32_t, uint32_t&)
{
    DebugLog("Deserialization of this object is not supported!");
    return false;
}

} // namespace NexluminaBootStrapper
