#include "json/JsonMember.h"
#include "json/JsonObject.h"
#include "json/JsonObjectSerializable.h"
#include "support/ByteWriter.h"
#include "support/Printers.h"
#include "tests/records/RecordCase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

std::u16string Json(const JsonObjectSerializable& record)
{
    return std::u16string(record.ToJsonString().View());
}

class RecordPattern : public ::testing::TestWithParam<RecordCase> {
protected:
    const RecordProbe& Probe() const { return *GetParam().probe; }
};

} // namespace

TEST_P(RecordPattern, DefaultRecordWritesEveryKeyInOrderWithItsDefault)
{
    const std::unique_ptr<JsonObjectSerializable> record = Probe().MakeDefault();
    EXPECT_EQ(Json(*record), GetParam().defaultJson);
    EXPECT_EQ(std::u16string(record->GetTypeName().View()), std::u16string(GetParam().type.begin(), GetParam().type.end()));
    EXPECT_EQ(record->ToTypedString(), record->GetTypeName() + u"|" + record->ToJsonString());
    for (const PointerField& field : Probe().PointerFields(*record)) {
        EXPECT_TRUE(field.isNull) << "a pointer field starts empty";
    }
}

TEST_P(RecordPattern, JsonRoundTripKeepsEveryField)
{
    const std::unique_ptr<JsonObjectSerializable> sample = Probe().MakeSample(1);
    const std::u16string json = Json(*sample);
    ASSERT_NE(json, GetParam().defaultJson);

    const std::unique_ptr<JsonObject> object(sample->ToJsonObject());
    delete sample->ToJsonObject();
    const std::unique_ptr<JsonObjectSerializable> fromObject = Probe().FromObject(object.get());
    EXPECT_EQ(Json(*fromObject), json);
    for (const PointerField& field : Probe().PointerFields(*fromObject)) {
        EXPECT_FALSE(field.isNull) << "a member that is present fills its pointer field";
    }

    // Through the text and the parser, and through the reader of web-method results.
    const JsonObject parsed(String(json.c_str()));
    EXPECT_EQ(Json(*Probe().FromObject(&parsed)), json);
    JsonMember member(String(u"Result"), new JsonObject(&parsed));
    const std::unique_ptr<JsonObjectSerializable> read = Probe().ReadObject(&member);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(Json(*read), json);

    // Reading replaces every field: nothing of another sample survives.
    const std::unique_ptr<JsonObjectSerializable> other = Probe().MakeSample(2);
    Probe().FromMember(*other, &member);
    EXPECT_EQ(Json(*other), json);
    const JsonObject empty;
    Probe().FromMember(*other, nullptr);
    EXPECT_EQ(Json(*other), GetParam().defaultJson);
    for (const PointerField& field : Probe().PointerFields(*Probe().FromObject(&empty))) {
        EXPECT_TRUE(field.isNull) << "a missing member leaves its pointer field empty";
    }
}

TEST_P(RecordPattern, BinaryRoundTripReadsExactlyTheRecord)
{
    for (const uint32_t seed : {0u, 3u}) {
        const std::unique_ptr<JsonObjectSerializable> record =
            seed == 0 ? Probe().MakeDefault() : Probe().MakeSample(seed);
        const std::vector<uint8_t> bytes = Probe().Encode(*record);
        // Behind other bytes, as a record stands behind the event name.
        std::vector<uint8_t> payload = {0xEE, 0xEE, 0xEE};
        payload.insert(payload.end(), bytes.begin(), bytes.end());

        const std::unique_ptr<JsonObjectSerializable> read = Probe().MakeDefault();
        uint32_t offset = 3;
        ASSERT_TRUE(DeserializeExact(*read, payload, offset)) << "seed " << seed;
        EXPECT_EQ(offset, payload.size());
        EXPECT_EQ(Probe().Encode(*read), bytes);
        if (seed != 0) {
            // A default record's empty record pointers read back as records with their defaults.
            EXPECT_EQ(Json(*read), Json(*record));
        }
        for (const PointerField& field : Probe().PointerFields(*read)) {
            EXPECT_FALSE(field.isNull) << "the binary form always holds the pointer fields";
        }
    }
}

TEST_P(RecordPattern, DefaultBinaryLengthIsTheSchemaOne)
{
    EXPECT_EQ(Probe().Encode(*Probe().MakeDefault()).size(), GetParam().defaultBinaryLength);
}

TEST_P(RecordPattern, EveryTruncatedPayloadIsRefused)
{
    const std::vector<uint8_t> bytes = Probe().Encode(*Probe().MakeSample(4));
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        const std::unique_ptr<JsonObjectSerializable> read = Probe().MakeDefault();
        uint32_t offset = 0;
        EXPECT_FALSE(DeserializeExact(*read, prefix, offset)) << length << " of " << bytes.size() << " bytes";
        EXPECT_LE(offset, length);
    }
}

TEST_P(RecordPattern, CopiesAndClonesAreIndependent)
{
    EXPECT_EQ(Probe().Form(), GetParam().form);

    std::unique_ptr<JsonObjectSerializable> original = Probe().MakeSample(5);
    const std::u16string json = Json(*original);
    const std::unique_ptr<JsonObjectSerializable> copy = Probe().Copy(*original);
    const std::unique_ptr<JsonObjectSerializable> clone = Probe().Clone(*original);
    EXPECT_EQ(Json(*copy), json);
    EXPECT_EQ(Json(*clone), json);

    Probe().Reset(*copy);
    EXPECT_EQ(Json(*copy), GetParam().defaultJson);
    EXPECT_EQ(Json(*original), json);
    original.reset();
    EXPECT_EQ(Json(*clone), json);

    // A copy of empty pointer fields: a JsonObject becomes an empty object, a record stays none.
    const std::unique_ptr<JsonObjectSerializable> blank = Probe().MakeDefault();
    for (const PointerField& field : Probe().PointerFields(*Probe().Copy(*blank))) {
        EXPECT_EQ(field.isNull, !field.holdsJsonObject);
    }
    for (const PointerField& field : Probe().PointerFields(*Probe().Clone(*blank))) {
        EXPECT_EQ(field.isNull, !field.holdsJsonObject);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRecordClass, RecordPattern, ::testing::ValuesIn(AllRecordCases()),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.type; });
