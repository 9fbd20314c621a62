#pragma once

#include "base/Array.h"
#include "json/JsonObject.h"
#include "json/JsonReaders.h"
#include "json/JsonWriters.h"
#include "records/RecordClass.h"

#include <type_traits>

namespace NexluminaBootStrapper {

// Set of every record: each field becomes a deep copy of its argument. Copies are made before
// the old content is destroyed, so a record may be set from its own fields.

// Texts, numbers, identifiers, dates, text lists and nested records held by value: their own
// (deep) assignment.
template <class Field>
    requires(!std::is_pointer_v<Field>)
void AssignField(Field& field, const Field& value)
{
    field = value;
}

// A new copy of the given object; none gives a new empty object.
inline void AssignField(JsonObject*& field, const JsonObject* value)
{
    auto* copy = new JsonObject(value);
    delete field;
    field = copy;
}

// The given record's Clone; none stays none.
template <OwnedFieldObject Record>
    requires RecordClass<Record>
void AssignField(Record*& field, const Record* value)
{
    Record* copy = value == nullptr ? nullptr : value->Clone();
    delete field;
    field = copy;
}

template <OwnedFieldObject Object>
void AssignField(Array<Object*>& field, const Array<Object*>& value)
{
    const Array<Object*> copies = CloneAll(value);
    DeleteAll(field);
    field = copies;
}

} // namespace NexluminaBootStrapper
