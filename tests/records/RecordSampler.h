#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "base/TextConversion.h"
#include "json/DateTime.h"
#include "json/JsonObject.h"
#include "json/Uuid.h"
#include "records/RecordClass.h"

#include <cstdint>
#include <type_traits>

namespace NexluminaBootStrapper::Testing {

// Fills every field of a record, nested records and list elements included, with values that
// differ from the defaults and from each other, and that both wire forms carry exactly: texts
// beyond ASCII, negative numbers, enums below 256, 64-bit numbers beyond 32 bits, Uuids of 32
// digits, whole-second dates, JSON objects without arrays or nulls, two elements per list.
class RecordSampler {
public:
    explicit RecordSampler(uint32_t seed) : next_(seed * 1000) {}

    template <class Field>
    bool operator()(const char16_t*, Field& field) const
    {
        Fill(field);
        return true;
    }

    template <RecordClass Record>
    void Fill(Record& record) const
    {
        Record::VisitFields(record, *this);
    }

private:
    uint32_t Next() const { return ++next_; }

    void Fill(String& field) const { field = String(u"sample ") + IntToString(static_cast<int32_t>(Next())) + u" é€"; }
    void Fill(int32_t& field) const { field = -static_cast<int32_t>(Next() * 7919); }
    void Fill(bool& field) const { field = true; }
    void Fill(float& field) const { field = static_cast<float>(Next()) + 0.25f; }
    void Fill(int64_t& field) const { field = (int64_t{1} << 40) + Next(); }
    template <class Enum>
        requires std::is_enum_v<Enum>
    void Fill(Enum& field) const
    {
        field = static_cast<Enum>(1 + Next() % 250);
    }
    void Fill(Uuid& field) const
    {
        uint8_t bytes[16];
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(Next() * 37);
        }
        field.Set(static_cast<uint8_t>(Next()), BytesToHexString(bytes, sizeof bytes));
    }
    void Fill(DateTime& field) const { field = DateTime(1400000000 + Next()); }
    void Fill(JsonObject*& field) const
    {
        const String number = IntToString(static_cast<int32_t>(Next()));
        delete field;
        field = new JsonObject(String(u"{\"n\":") + number + u",\"s\":\"t" + number +
                               u"\",\"b\":true,\"f\":2.5,\"d\":\"\\/Date(" + number + u")\\/\",\"o\":{\"i\":-3}}");
    }
    template <OwnedFieldObject Record>
        requires RecordClass<Record>
    void Fill(Record*& field) const
    {
        delete field;
        field = new Record;
        Fill(*field);
    }
    template <class Element>
    void Fill(Array<Element>& field) const
    {
        for (int i = 0; i < 2; ++i) {
            Element element{};
            Fill(element);
            field.Add(element);
        }
    }

    mutable uint32_t next_;
};

} // namespace NexluminaBootStrapper::Testing
