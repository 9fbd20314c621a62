#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "base/TextConversion.h"
#include "json/DateTime.h"
#include "json/JsonMember.h"
#include "json/JsonObject.h"
#include "json/Uuid.h"
#include "records/RecordClass.h"
#include "support/ByteWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace NexluminaBootStrapper::Testing {

// Writes a record in the events server's binary form: what Deserialize reads. The system only
// reads this form, so the writer lives with the tests.
class RecordBinaryWriter {
public:
    explicit RecordBinaryWriter(ByteWriter& out) : out_(out) {}

    template <class Field>
    bool operator()(const char16_t*, const Field& field) const
    {
        Write(field);
        return true;
    }

    template <RecordClass Record>
    void Write(const Record& record) const
    {
        Record::VisitFields(record, *this);
    }

private:
    void Write(const String& field) const { out_.Text(WideToUtf8(field.CStr()).Get()); }
    void Write(int32_t field) const { out_.U32(static_cast<uint32_t>(field)); }
    void Write(bool field) const { out_.U8(field ? 1 : 0); }
    void Write(float field) const { out_.U32(std::bit_cast<uint32_t>(field)); }
    void Write(int64_t field) const { out_.U64(static_cast<uint64_t>(field)); }
    template <class Enum>
        requires std::is_enum_v<Enum>
    void Write(Enum field) const
    {
        const auto number = static_cast<int32_t>(field);
        EXPECT_TRUE(number >= 0 && number <= 255) << "an enum of the binary form is one byte";
        out_.U8(static_cast<uint8_t>(number));
    }
    void Write(const Uuid& field) const
    {
        Array<uint8_t> bytes;
        EXPECT_TRUE(HexStringToBytes(field.GetId(), bytes) && bytes.Count() == 16) << "a Uuid of 32 digits";
        bytes.SetCount(16, 0);
        for (uint8_t byte : bytes) {
            out_.U8(byte);
        }
        out_.U8(field.GetShard());
    }
    void Write(const DateTime& field) const { out_.U64(std::bit_cast<uint64_t>(static_cast<double>(field.GetSeconds()))); }
    // Always present: none is written as an empty object, or a record with its defaults.
    void Write(const JsonObject* field) const { WriteObject(field == nullptr ? JsonObject() : *field); }
    template <OwnedFieldObject Record>
        requires RecordClass<Record>
    void Write(const Record* field) const
    {
        Write(field == nullptr ? Record() : *field);
    }
    template <class Element>
    void Write(const Array<Element>& field) const
    {
        out_.U16(static_cast<uint16_t>(field.Count()));
        for (const Element& element : field) {
            Write(element);
        }
    }

    // The object form: a member count, then per member its name, a type byte and the value.
    void WriteObject(const JsonObject& object) const
    {
        out_.U16(static_cast<uint16_t>(object.Members().Count()));
        for (const JsonMember* member : object.Members()) {
            out_.Name(WideToUtf8(member->GetName().CStr()).Get());
            const JsonValue& value = member->GetValue();
            switch (value.GetType()) {
            case JsonTypeObject:
                ASSERT_NE(value.GetObject(), nullptr) << "the object form has no null";
                out_.U8(0);
                WriteObject(*value.GetObject());
                break;
            case JsonTypeBoolean: out_.U8(1).U8(value.GetBool() ? 1 : 0); break;
            case JsonTypeInteger: out_.U8(5).U32(value.GetUInt()); break;
            case JsonTypeFloat: out_.U8(8).U32(std::bit_cast<uint32_t>(static_cast<float>(value.GetDouble()))); break;
            case JsonTypeString: out_.U8(9).Text(WideToUtf8(value.GetString().CStr()).Get()); break;
            case JsonTypeDate:
                out_.U8(10).U64(std::bit_cast<uint64_t>(static_cast<double>(value.GetDateTime().GetSeconds())));
                break;
            default: ADD_FAILURE() << "the object form has no value of type " << value.GetType();
            }
        }
    }

    ByteWriter& out_;
};

} // namespace NexluminaBootStrapper::Testing
