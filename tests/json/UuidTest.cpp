#include "base/Exception.h"
#include "base/TextConversion.h"
#include "json/JsonMember.h"
#include "json/JsonObject.h"
#include "json/SplitString.h"
#include "json/Uuid.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

const std::u16string zeros = u"00000000000000000000000000000000";

std::unique_ptr<JsonObject> ObjectFrom(const char16_t* text)
{
    return std::make_unique<JsonObject>(String(text));
}

} // namespace

TEST(Uuid, ParsesTheTextForm)
{
    struct Case {
        std::u16string text;
        bool valid;
        uint8_t shard;
        std::u16string id;
    };
    const Case cases[] = {
        {u"3-0123456789abcdef0123456789ABCDEF", true, 3, u"0123456789abcdef0123456789ABCDEF"},
        {u"260-x", true, 4, u"x"},
        {u"1.5-00", true, 1, u"00"},
        {u"99999999999-a", true, 255, u"a"},
        {u".-a", true, 0, u"a"},
        {u"7-", true, 7, u""},
        {u"2-a-b", true, 2, u"a-b"},
        {u"", true, 0, zeros},
        {u"-5", false, 0, u""},
        {u"abc", false, 0, u""},
        {u"12", false, 0, u""},
        {u"+1-ab", false, 0, u""},
        {u" 1-ab", false, 0, u""},
    };
    for (const Case& c : cases) {
        Uuid id(9, String(u"before"));
        if (c.valid) {
            id.Parse(String(c.text.c_str()));
            EXPECT_EQ(id.GetShard(), c.shard) << std::string(c.text.begin(), c.text.end());
            EXPECT_EQ(Text(id.GetId()), c.id) << std::string(c.text.begin(), c.text.end());
            continue;
        }
        try {
            id.Parse(String(c.text.c_str()));
            ADD_FAILURE() << "accepted " << std::string(c.text.begin(), c.text.end());
        } catch (const InvalidArgumentException& error) {
            EXPECT_EQ(Text(error.GetMessage()), u"The given string parameter is not in a valid Uuid format");
        }
        EXPECT_EQ(id.GetShard(), 9);
        EXPECT_EQ(Text(id.GetId()), u"before");
    }
    EXPECT_THROW(Uuid(String(u"nonsense")), InvalidArgumentException);
}

TEST(Uuid, EmptyValueAndItsForms)
{
    Uuid id(5, String(u"ab"));
    id.Reset();
    EXPECT_EQ(Text(id.ToString()), u"0-" + zeros);
    EXPECT_EQ(Text(Uuid().ToJsonString()), u"{ \"Shard\" : 0 , \"Id\" : \"" + zeros + u"\" }");
    EXPECT_EQ(Text(Uuid().ToTypedString()), u"Uuid|{ \"Shard\" : 0 , \"Id\" : \"" + zeros + u"\" }");
    EXPECT_EQ(Text(id.GetTypeName()), u"Uuid");
}

TEST(Uuid, EqualityIgnoresTheCaseOfTheDigits)
{
    EXPECT_EQ(Uuid(3, String(u"abcdef")), Uuid(3, String(u"ABCDEF")));
    EXPECT_NE(Uuid(3, String(u"abcdef")), Uuid(4, String(u"abcdef")));
    EXPECT_NE(Uuid(3, String(u"abcdef")), Uuid(3, String(u"abcdee")));
    const Uuid original(8, String(u"ff"));
    const std::unique_ptr<Uuid> clone(original.Clone());
    EXPECT_EQ(*clone, original);
}

TEST(Uuid, ReadsTheJsonForm)
{
    struct Case {
        const char16_t* json;
        uint8_t shard;
        std::u16string id;
    };
    const Case cases[] = {
        {u"{\"Shard\":3,\"Id\":\"aBc\"}", 3, u"aBc"},
        {u"{\"shard\":260,\"ID\":\"x\"}", 4, u"x"},
        {u"{\"Shard\":\"3\",\"Id\":7}", 0, u""},
        {u"{}", 0, u""},
    };
    for (const Case& c : cases) {
        const auto object = ObjectFrom(c.json);
        const Uuid id(object.get());
        EXPECT_EQ(id.GetShard(), c.shard);
        EXPECT_EQ(Text(id.GetId()), c.id);
    }
    EXPECT_EQ(Uuid(static_cast<const JsonObject*>(nullptr)), Uuid());
    EXPECT_EQ(Uuid(static_cast<const JsonMember*>(nullptr)), Uuid());
    JsonMember number(String(u"n"));
    number.GetValue().SetInt(3);
    EXPECT_EQ(Uuid(&number), Uuid());
    JsonMember null(String(u"n"));
    null.GetValue().SetNull();
    EXPECT_EQ(Uuid(&null), Uuid());
    JsonMember object(String(u"id"));
    object.GetValue().SetObject(ObjectFrom(u"{\"Shard\":2,\"Id\":\"cd\"}").release());
    EXPECT_EQ(Uuid(&object), Uuid(2, String(u"CD")));
}

TEST(Uuid, ReadsTheBinaryForm)
{
    std::vector<uint8_t> bytes;
    for (uint8_t i = 0; i < 16; ++i) {
        bytes.push_back(i);
    }
    bytes.push_back(7);
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        const auto block = std::make_unique<uint8_t[]>(length);
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length), block.get());
        Uuid id;
        uint32_t offset = 0;
        EXPECT_FALSE(id.Deserialize(block.get(), static_cast<uint32_t>(length), offset));
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(id, Uuid());
    }
    Uuid id;
    uint32_t offset = 0;
    EXPECT_TRUE(id.Deserialize(bytes.data(), static_cast<uint32_t>(bytes.size()), offset));
    EXPECT_EQ(offset, 17u);
    EXPECT_EQ(id.GetShard(), 7);
    EXPECT_EQ(Text(id.GetId()), u"000102030405060708090a0b0c0d0e0f");
}

TEST(Uuid, RoundTripsThroughAllForms)
{
    const String text(u"42-00FF10203040506070809AABBCCDDEEF");
    const Uuid original(text);
    EXPECT_EQ(Text(original.ToString()), Text(text));

    const JsonObject parsed(original.ToJsonString());
    const Uuid fromJson(&parsed);
    EXPECT_EQ(fromJson, original);
    EXPECT_EQ(Text(fromJson.ToString()), Text(text));

    Array<uint8_t> bytes;
    ASSERT_TRUE(HexStringToBytes(original.GetId(), bytes));
    bytes.Add(original.GetShard());
    Uuid fromBinary;
    uint32_t offset = 0;
    ASSERT_TRUE(fromBinary.Deserialize(bytes.Data(), bytes.Count(), offset));
    EXPECT_EQ(fromBinary, original);
    EXPECT_EQ(Text(fromBinary.ToString()), u"42-00ff10203040506070809aabbccddeef");
    EXPECT_EQ(Uuid(fromBinary.ToString()), original);
}

TEST(SplitString, SplitsAtTheFirstOrLastSeparator)
{
    String head(u"h");
    String tail(u"t");
    EXPECT_FALSE(SplitString(String(u"abc"), String(u"-"), &head, &tail, false));
    EXPECT_EQ(Text(head), u"h");
    EXPECT_EQ(Text(tail), u"t");
    EXPECT_TRUE(SplitString(String(u"a-b-c"), String(u"-"), &head, &tail, false));
    EXPECT_EQ(Text(head), u"a");
    EXPECT_EQ(Text(tail), u"b-c");
    EXPECT_TRUE(SplitString(String(u"a::b::c"), String(u"::"), &head, nullptr, true));
    EXPECT_EQ(Text(head), u"a::b");
    EXPECT_TRUE(SplitString(String(u"a::b::c"), String(u"::"), nullptr, &tail, true));
    EXPECT_EQ(Text(tail), u"c");
    EXPECT_FALSE(SplitString(String(u"aXb"), String(u"x"), &head, &tail, false));
}
