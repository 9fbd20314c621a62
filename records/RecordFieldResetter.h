#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "json/DateTime.h"
#include "json/JsonReaders.h"
#include "json/Uuid.h"
#include "records/RecordClass.h"

#include <type_traits>

namespace NexluminaBootStrapper {

// Setting one field back to its kind's default; what it owned is destroyed.
inline void ResetField(String& field)
{
    field = String();
}

template <class Number>
    requires std::is_arithmetic_v<Number> || std::is_enum_v<Number>
void ResetField(Number& field)
{
    field = Number{};
}

inline void ResetField(Uuid& field)
{
    field.Reset();
}

inline void ResetField(DateTime& field)
{
    field = DateTime();
}

template <RecordClass Record>
void ResetField(Record& field)
{
    field.Reset();
}

template <OwnedFieldObject Object>
void ResetField(Object*& field)
{
    delete field;
    field = nullptr;
}

template <OwnedFieldObject Object>
void ResetField(Array<Object*>& field)
{
    DeleteAll(field);
}

inline void ResetField(Array<String>& field)
{
    field.Clear();
}

// Visits a record's fields and resets each; Reset and the destructor of every record.
class RecordFieldResetter {
public:
    template <class Field>
    bool operator()(const char16_t*, Field& field) const
    {
        ResetField(field);
        return true;
    }
};

} // namespace NexluminaBootStrapper
