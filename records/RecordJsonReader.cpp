#include "records/RecordJsonReader.h"

#include "json/JsonMember.h"
#include "json/JsonMemberList.h"

namespace NexluminaBootStrapper {

void ReadJsonField(String& field, const JsonMember* member)
{
    field = JsonRead<String>(member);
}

void ReadJsonField(int32_t& field, const JsonMember* member)
{
    field = JsonRead<int32_t>(member);
}

void ReadJsonField(bool& field, const JsonMember* member)
{
    field = JsonRead<bool>(member);
}

void ReadJsonField(float& field, const JsonMember* member)
{
    field = JsonRead<float>(member);
}

void ReadJsonField(int64_t& field, const JsonMember* member)
{
    field = JsonRead<int64_t>(member);
}

void ReadJsonField(Uuid& field, const JsonMember* member)
{
    field.FromJsonMember(member);
}

void ReadJsonField(DateTime& field, const JsonMember* member)
{
    field = JsonRead<DateTime>(member);
}

void ReadJsonField(Array<String>& field, const JsonMember* member)
{
    field = JsonReadValueList<String>(member);
}

const JsonObject* ObjectOfMember(const JsonMember* member)
{
    return member == nullptr ? nullptr : member->GetValue().GetObject();
}

} // namespace NexluminaBootStrapper
