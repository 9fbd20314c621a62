#include "records/RecordJsonWriter.h"

#include <memory>

namespace NexluminaBootStrapper {

JsonMember* WriteJsonField(const String& key, const String& field)
{
    return new JsonMember(key, field);
}

JsonMember* WriteJsonField(const String& key, int32_t field)
{
    return new JsonMember(key, field);
}

JsonMember* WriteJsonField(const String& key, bool field)
{
    return new JsonMember(key, field);
}

JsonMember* WriteJsonField(const String& key, float field)
{
    return new JsonMember(key, field);
}

JsonMember* WriteJsonField(const String& key, int64_t field)
{
    return new JsonMember(key, field);
}

JsonMember* WriteJsonField(const String& key, const Uuid& field)
{
    return new JsonMember(key, field.ToJsonObject());
}

JsonMember* WriteJsonField(const String& key, const DateTime& field)
{
    return new JsonMember(key, field);
}

String TakeJsonText(JsonObject* object)
{
    const std::unique_ptr<JsonObject> owned(object);
    return owned->ToJsonString();
}

} // namespace NexluminaBootStrapper
