#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "json/DateTime.h"
#include "json/JsonObject.h"
#include "json/JsonReaders.h"
#include "json/Uuid.h"
#include "records/RecordClass.h"

#include <cstdint>
#include <type_traits>

namespace NexluminaBootStrapper {

class JsonMember;

// Reading one field from the member found under its key (null when the object has none). A
// missing member or one of another JSON type gives the kind's default; nothing fails.
void ReadJsonField(String& field, const JsonMember* member);
void ReadJsonField(int32_t& field, const JsonMember* member);
void ReadJsonField(bool& field, const JsonMember* member);
// A JSON integer is taken too.
void ReadJsonField(float& field, const JsonMember* member);
void ReadJsonField(int64_t& field, const JsonMember* member);
void ReadJsonField(Uuid& field, const JsonMember* member);
void ReadJsonField(DateTime& field, const JsonMember* member);
void ReadJsonField(Array<String>& field, const JsonMember* member);

template <class Enum>
    requires std::is_enum_v<Enum>
void ReadJsonField(Enum& field, const JsonMember* member)
{
    int32_t number = 0;
    ReadJsonField(number, member);
    field = static_cast<Enum>(number);
}

// A nested record held by value: its defaults unless the member holds an object.
template <RecordClass Record>
void ReadJsonField(Record& field, const JsonMember* member)
{
    field.FromJsonMember(member);
}

// An owned object: none when the member is missing; otherwise a new one, read from the member's
// object, or empty (a record with its defaults) when the value is no object, JSON null included.
template <OwnedFieldObject Object>
void ReadJsonField(Object*& field, const JsonMember* member)
{
    Object* fresh = member == nullptr ? nullptr : new Object(member);
    delete field;
    field = fresh;
}

// A list of owned objects: emptied, then one new element per array item.
template <OwnedFieldObject Object>
void ReadJsonField(Array<Object*>& field, const JsonMember* member)
{
    DeleteAll(field);
    const JsonMemberList* items = member == nullptr ? nullptr : member->GetValue().GetArray();
    if (items == nullptr) {
        return;
    }
    field.Reserve(items->Count());
    for (const JsonMember* item : *items) {
        field.Add(new Object(item));
    }
}

// Visits a record's fields and reads each from the object's member of the same name, found
// ignoring case (the first match).
class RecordJsonReader {
public:
    explicit RecordJsonReader(const JsonObject& object) : object_(object) {}

    template <class Field>
    bool operator()(const char16_t* key, Field& field) const
    {
        ReadJsonField(field, object_.FindMember(String(key)));
        return true;
    }

private:
    const JsonObject& object_;
};

// FromJsonObject of every record: no object resets the record.
template <RecordClass Record>
void ReadRecordFields(Record& record, const JsonObject* object)
{
    if (object == nullptr) {
        record.Reset();
        return;
    }
    Record::VisitFields(record, RecordJsonReader(*object));
}

// The object of a member's value; null for no member and for any other value.
const JsonObject* ObjectOfMember(const JsonMember* member);

} // namespace NexluminaBootStrapper
