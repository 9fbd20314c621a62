#pragma once

#include "json/JsonMember.h"
#include "json/JsonObject.h"
#include "json/JsonObjectSerializable.h"
#include "json/JsonReaders.h"
#include "records/RecordClass.h"
#include "support/ByteWriter.h"
#include "tests/records/RecordBinaryWriter.h"
#include "tests/records/RecordSampler.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace NexluminaBootStrapper::Testing {

enum class CloneForm { Heap, Value };

// A pointer field of a record: whether it holds a JsonObject or a record, and whether it is null.
struct PointerField {
    std::u16string key;
    bool holdsJsonObject;
    bool isNull;
};

// What the tests do with a record class, behind one interface so that the test bodies are
// written once for every class.
class RecordProbe {
public:
    virtual ~RecordProbe() = default;
    virtual std::unique_ptr<JsonObjectSerializable> MakeDefault() const = 0;
    virtual std::unique_ptr<JsonObjectSerializable> MakeSample(uint32_t seed) const = 0;
    // The constructor from a JsonObject.
    virtual std::unique_ptr<JsonObjectSerializable> FromObject(const JsonObject* object) const = 0;
    // JsonReadObject, the reader of web-method results.
    virtual std::unique_ptr<JsonObjectSerializable> ReadObject(const JsonMember* member) const = 0;
    virtual void FromMember(JsonObjectSerializable& record, const JsonMember* member) const = 0;
    virtual std::unique_ptr<JsonObjectSerializable> Copy(const JsonObjectSerializable& record) const = 0;
    virtual std::unique_ptr<JsonObjectSerializable> Clone(const JsonObjectSerializable& record) const = 0;
    virtual CloneForm Form() const = 0;
    virtual void Reset(JsonObjectSerializable& record) const = 0;
    virtual std::vector<uint8_t> Encode(const JsonObjectSerializable& record) const = 0;
    virtual std::vector<PointerField> PointerFields(const JsonObjectSerializable& record) const = 0;
};

// One generated record class: its name, its Clone form, and what the schema says of its default
// record (binary length and JSON text).
struct RecordCase {
    std::string type;
    CloneForm form;
    uint32_t defaultBinaryLength;
    std::u16string defaultJson;
    std::shared_ptr<const RecordProbe> probe;
};

inline void PrintTo(const RecordCase& recordCase, std::ostream* out)
{
    *out << recordCase.type;
}

// Collects the pointer fields of a record.
class PointerFieldCollector {
public:
    explicit PointerFieldCollector(std::vector<PointerField>& fields) : fields_(fields) {}

    template <class Field>
    bool operator()(const char16_t* key, const Field& field) const
    {
        if constexpr (std::is_pointer_v<Field>) {
            fields_.push_back({key, std::is_same_v<Field, JsonObject*>, field == nullptr});
        }
        return true;
    }

private:
    std::vector<PointerField>& fields_;
};

template <RecordClass Record>
class RecordProbeOf : public RecordProbe {
public:
    std::unique_ptr<JsonObjectSerializable> MakeDefault() const override { return std::make_unique<Record>(); }
    std::unique_ptr<JsonObjectSerializable> MakeSample(uint32_t seed) const override
    {
        auto record = std::make_unique<Record>();
        RecordSampler(seed).Fill(*record);
        return record;
    }
    std::unique_ptr<JsonObjectSerializable> FromObject(const JsonObject* object) const override
    {
        return std::make_unique<Record>(object);
    }
    std::unique_ptr<JsonObjectSerializable> ReadObject(const JsonMember* member) const override
    {
        return std::unique_ptr<Record>(JsonReadObject<Record>(member));
    }
    void FromMember(JsonObjectSerializable& record, const JsonMember* member) const override
    {
        Cast(record).FromJsonMember(member);
    }
    std::unique_ptr<JsonObjectSerializable> Copy(const JsonObjectSerializable& record) const override
    {
        return std::make_unique<Record>(Cast(record));
    }
    std::unique_ptr<JsonObjectSerializable> Clone(const JsonObjectSerializable& record) const override
    {
        if constexpr (std::is_pointer_v<decltype(Cast(record).Clone())>) {
            return std::unique_ptr<Record>(Cast(record).Clone());
        } else {
            return std::make_unique<Record>(Cast(record).Clone());
        }
    }
    CloneForm Form() const override
    {
        return std::is_pointer_v<decltype(std::declval<const Record&>().Clone())> ? CloneForm::Heap : CloneForm::Value;
    }
    void Reset(JsonObjectSerializable& record) const override { Cast(record).Reset(); }
    std::vector<uint8_t> Encode(const JsonObjectSerializable& record) const override
    {
        ByteWriter out;
        RecordBinaryWriter(out).Write(Cast(record));
        return out.Get();
    }
    std::vector<PointerField> PointerFields(const JsonObjectSerializable& record) const override
    {
        std::vector<PointerField> fields;
        Record::VisitFields(Cast(record), PointerFieldCollector(fields));
        return fields;
    }

private:
    static Record& Cast(JsonObjectSerializable& record) { return dynamic_cast<Record&>(record); }
    static const Record& Cast(const JsonObjectSerializable& record) { return dynamic_cast<const Record&>(record); }
};

template <RecordClass Record>
RecordCase MakeRecordCase(const char* type, CloneForm form, uint32_t defaultBinaryLength, const char16_t* defaultJson)
{
    return {type, form, defaultBinaryLength, defaultJson, std::make_shared<RecordProbeOf<Record>>()};
}

// Every record class: the schema's and the test schema's.
std::vector<RecordCase> SchemaRecordCases();
std::vector<RecordCase> TestSchemaRecordCases();
std::vector<RecordCase> AllRecordCases();
const RecordCase& FindRecordCase(const std::string& type);

} // namespace NexluminaBootStrapper::Testing
