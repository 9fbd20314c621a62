#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "json/DateTime.h"
#include "json/JsonMember.h"
#include "json/JsonObject.h"
#include "json/JsonWriters.h"
#include "json/Uuid.h"
#include "records/RecordClass.h"

#include <cstdint>
#include <type_traits>

namespace NexluminaBootStrapper {

// Writing one field as a new member named by its key.
JsonMember* WriteJsonField(const String& key, const String& field);
JsonMember* WriteJsonField(const String& key, int32_t field);
JsonMember* WriteJsonField(const String& key, bool field);
JsonMember* WriteJsonField(const String& key, float field);
// Only the low 32 bits: JSON integers hold no more.
JsonMember* WriteJsonField(const String& key, int64_t field);
JsonMember* WriteJsonField(const String& key, const Uuid& field);
JsonMember* WriteJsonField(const String& key, const DateTime& field);

template <class Enum>
    requires std::is_enum_v<Enum>
JsonMember* WriteJsonField(const String& key, Enum field)
{
    return new JsonMember(key, field);
}

template <RecordClass Record>
JsonMember* WriteJsonField(const String& key, const Record& field)
{
    return new JsonMember(key, field.ToJsonObject());
}

// A copy of the owned object; none is written as an empty object, never as the JSON null.
template <OwnedFieldObject Object>
JsonMember* WriteJsonField(const String& key, const Object* field)
{
    return new JsonMember(key, field == nullptr ? new JsonObject : field->ToJsonObject());
}

// An array of the elements, in list order; an empty list is an empty array.
template <class Element>
JsonMember* WriteJsonField(const String& key, const Array<Element>& field)
{
    return new JsonMember(key, ToJsonArray(field));
}

// Visits a record's fields and appends each to the object as a member named by its key.
class RecordJsonWriter {
public:
    explicit RecordJsonWriter(JsonObject& object) : object_(object) {}

    template <class Field>
    bool operator()(const char16_t* key, const Field& field) const
    {
        object_.AddMember(WriteJsonField(String(key), field));
        return true;
    }

private:
    JsonObject& object_;
};

// ToJsonObject of every record: a new object, one member per field in key order.
template <RecordClass Record>
JsonObject* WriteRecordFields(const Record& record)
{
    auto* object = new JsonObject;
    Record::VisitFields(record, RecordJsonWriter(*object));
    return object;
}

// The object's JSON text; the object is deleted.
String TakeJsonText(JsonObject* object);

} // namespace NexluminaBootStrapper
