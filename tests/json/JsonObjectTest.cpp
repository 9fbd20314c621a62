#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonObject.h"
#include "support/ByteWriter.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
using NexluminaBootStrapper::Testing::ByteWriter;
using NexluminaBootStrapper::Testing::DeserializeExact;

namespace {

JsonMember* Member(const char16_t* name, int32_t number)
{
    auto* member = new JsonMember(String(name));
    member->GetValue().SetInt(number);
    return member;
}

JsonMember* Member(const char16_t* name, const char16_t* text)
{
    auto* member = new JsonMember(String(name));
    member->GetValue().SetString(String(text));
    return member;
}

// A payload holding every type byte once.
std::vector<uint8_t> EveryType()
{
    ByteWriter bytes;
    bytes.U16(12);
    bytes.Name("o").U8(0).U16(1).Name("n").U8(2).U8(9);
    bytes.Name("b").U8(1).U8(2);
    bytes.Name("u8").U8(2).U8(200);
    bytes.Name("i16").U8(3).U16(0xFFFE);
    bytes.Name("u16").U8(4).U16(0xFFFE);
    bytes.Name("i32").U8(5).U32(0xFFFFFFFB);
    bytes.Name("u32").U8(6).U32(0x80000000);
    bytes.Name("i64").U8(7).U64((uint64_t{1} << 32) + 5);
    bytes.Name("f").U8(8).U32(std::bit_cast<uint32_t>(0.5f));
    bytes.Name("s").U8(9).Text("h\xC3\xA9");
    bytes.Name("d").U8(10).U64(std::bit_cast<uint64_t>(1400000000.9));
    bytes.Name("id").U8(11);
    for (int i = 0; i < 16; ++i) {
        bytes.U8(static_cast<uint8_t>(0xA0 + i));
    }
    bytes.U8(7);
    return bytes.Get();
}

constexpr const char16_t* everyTypeText =
    u"{ \"o\" : { \"n\" : 9 } , \"b\" : true , \"u8\" : 200 , \"i16\" : -2 , \"u16\" : 65534 , "
    u"\"i32\" : -5 , \"u32\" : -2147483648 , \"i64\" : 5 , \"f\" : 0.500000 , \"s\" : \"hé\" , "
    u"\"d\" : \"\\/Date(1400000000)\\/\" , "
    u"\"id\" : { \"Shard\" : 7 , \"Id\" : \"a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\" } }";

std::vector<uint8_t> NestedObjects(int depth)
{
    ByteWriter bytes;
    for (int i = 1; i < depth; ++i) {
        bytes.U16(1).Name("x").U8(0);
    }
    bytes.U16(0);
    return bytes.Get();
}

} // namespace

TEST(JsonObject, WritesMembersInOrder)
{
    JsonObject object;
    EXPECT_EQ(Text(object.ToJsonString()), u"{  }");
    EXPECT_EQ(Text(object.ToTypedString()), u"JsonObject|{  }");
    object.AddMember(Member(u"a", 1));
    object.AddMember(Member(u"b", u"x"));
    object.AddMember(nullptr);
    EXPECT_EQ(object.Members().Count(), 2u);
    EXPECT_EQ(Text(object.ToJsonString()), u"{ \"a\" : 1 , \"b\" : \"x\" }");
    EXPECT_EQ(Text(object.GetTypeName()), u"JsonObject");
}

TEST(JsonObject, WritesEmptyNamesSoThatTheTextReadsBack)
{
    JsonObject object;
    object.AddMember(Member(u"", u"x"));
    object.AddMember(Member(u"a", 1));
    const String text = object.ToJsonString();
    EXPECT_EQ(Text(text), u"{ \"\" : \"x\" , \"a\" : 1 }");
    EXPECT_EQ(Text(JsonObject(text).ToJsonString()), Text(text));
}

TEST(JsonObject, LookupsIgnoreCaseAndTakeTheFirstMatch)
{
    JsonObject object;
    object.AddMember(Member(u"name", 1));
    object.AddMember(Member(u"NAME", 2));
    object.AddMember(Member(u"text", u"t"));
    object.AddMember(Member(u"\u00e9t\u00e9", 3));
    auto* flag = new JsonMember(String(u"flag"));
    flag->GetValue().SetBool(true);
    object.AddMember(flag);
    auto* when = new JsonMember(String(u"when"));
    when->GetValue().SetDateTime(DateTime(9));
    object.AddMember(when);

    EXPECT_EQ(object.FindMember(String(u"Name"))->GetValue().GetInt(), 1);
    EXPECT_EQ(object.FindMember(String(u"missing")), nullptr);
    // Only a-z fold in FindMember; FindMemberLower folds through the Latin-1 table.
    EXPECT_EQ(object.FindMember(String(u"\u00c9T\u00c9")), nullptr);
    EXPECT_EQ(object.FindMemberLower(String(u"\u00c9T\u00c9"))->GetValue().GetInt(), 3);

    EXPECT_EQ(object.GetInt(String(u"NAME")), 1);
    EXPECT_EQ(object.GetInt(String(u"text")), 0);
    EXPECT_EQ(Text(object.GetString(String(u"TEXT"))), u"t");
    EXPECT_TRUE(object.GetString(String(u"name")).IsEmpty());
    EXPECT_TRUE(object.GetBool(String(u"Flag")));
    EXPECT_FALSE(object.GetBool(String(u"missing")));
    EXPECT_EQ(object.GetDateTime(String(u"WHEN")).GetSeconds(), 9);
    EXPECT_EQ(object.GetDateTime(String(u"name")).GetSeconds(), 0);
}

TEST(JsonObject, CopiesAreIndependent)
{
    auto source = std::make_unique<JsonObject>();
    auto* nested = new JsonObject;
    nested->AddMember(Member(u"inner", 1));
    auto* objectMember = new JsonMember(String(u"object"));
    objectMember->GetValue().SetObject(nested);
    source->AddMember(objectMember);
    auto* list = new JsonMemberList;
    list->Add(Member(u"", 2));
    auto* arrayMember = new JsonMember(String(u"array"));
    arrayMember->GetValue().SetArray(list);
    source->AddMember(arrayMember);
    const std::u16string text = Text(source->ToJsonString());

    const JsonObject byReference(*source);
    const JsonObject byPointer(source.get());
    const JsonObject fromMember(objectMember);
    const std::unique_ptr<JsonObject> clone(source->Clone());
    const std::unique_ptr<JsonObject> asObject(source->ToJsonObject());
    nested->FindMember(String(u"inner"))->GetValue().SetInt(99);
    EXPECT_EQ(Text(fromMember.ToJsonString()), u"{ \"inner\" : 1 }");
    source.reset();
    for (const JsonObject* copy : std::initializer_list<const JsonObject*>{&byReference, &byPointer, clone.get(), asObject.get()}) {
        EXPECT_EQ(Text(copy->ToJsonString()), text);
    }
    EXPECT_EQ(Text(JsonObject(static_cast<const JsonObject*>(nullptr)).ToJsonString()), u"{  }");
    EXPECT_EQ(Text(JsonObject(static_cast<const JsonMember*>(nullptr)).ToJsonString()), u"{  }");
    const std::unique_ptr<JsonMember> number(Member(u"n", 1));
    EXPECT_EQ(Text(JsonObject(number.get()).ToJsonString()), u"{  }");
}

TEST(JsonObject, SetByteArrayAddsOrReplaces)
{
    JsonObject object;
    Array<uint8_t> bytes;
    bytes.Add(0);
    bytes.Add(255);
    object.SetByteArray(String(u"data"), bytes);
    EXPECT_EQ(Text(object.ToJsonString()), u"{ \"data\" : [0,255] }");
    object.SetByteArray(String(u"DATA"), Array<uint8_t>());
    EXPECT_EQ(Text(object.ToJsonString()), u"{ \"data\" : [] }");
}

TEST(JsonObject, ReadsTheBinaryForm)
{
    struct Case {
        const char* label;
        std::vector<uint8_t> payload;
        bool ok;
        uint32_t consumed;
        std::u16string text;
    };
    std::vector<uint8_t> withTrailing = ByteWriter().U16(0).U8(0xEE).Get();
    const Case cases[] = {
        {"no members", ByteWriter().U16(0).Get(), true, 2, u"{  }"},
        {"trailing bytes stay unread", withTrailing, true, 2, u"{  }"},
        {"one integer", ByteWriter().U16(1).Name("id").U8(5).U32(1).Get(), true, 10, u"{ \"id\" : 1 }"},
        {"every type", EveryType(), true, static_cast<uint32_t>(EveryType().size()), everyTypeText},
        {"unknown type", ByteWriter().U16(1).Name("id").U8(12).U32(1).Get(), false, 6, u"{ \"id\" :  }"},
        {"string cut at NUL", ByteWriter().U16(1).Name("s").U8(9).Text(std::string("a\0b", 3)).Get(), true, 10,
         u"{ \"s\" : \"a\" }"},
        {"value missing", ByteWriter().U16(2).Name("a").U8(1).U8(1).Name("b").U8(5).U16(1).Get(), false, 9,
         u"{ \"a\" : true , \"b\" :  }"},
    };
    for (const Case& c : cases) {
        JsonObject object;
        uint32_t offset = 0;
        EXPECT_EQ(DeserializeExact(object, c.payload, offset), c.ok) << c.label;
        EXPECT_EQ(offset, c.consumed) << c.label;
        EXPECT_EQ(Text(object.ToJsonString()), c.text) << c.label;
    }
}

TEST(JsonObject, RefusesEveryTruncatedPayload)
{
    const std::vector<uint8_t> payload = EveryType();
    for (std::size_t length = 0; length < payload.size(); ++length) {
        JsonObject object;
        uint32_t offset = 0;
        const std::vector<uint8_t> prefix(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(DeserializeExact(object, prefix, offset)) << length;
        EXPECT_LE(offset, length);
    }
    JsonObject object;
    uint32_t offset = 5;
    EXPECT_FALSE(DeserializeExact(object, ByteWriter().U16(0).Get(), offset));
    EXPECT_EQ(offset, 5u);
}

TEST(JsonObject, RefusesBinaryNestingBeyondTheLimit)
{
    JsonObject deepest;
    uint32_t offset = 0;
    EXPECT_TRUE(DeserializeExact(deepest, NestedObjects(JsonMaxNestingDepth), offset));
    JsonObject tooDeep;
    offset = 0;
    EXPECT_FALSE(DeserializeExact(tooDeep, NestedObjects(JsonMaxNestingDepth + 1), offset));
    const std::vector<uint8_t> hostile = NestedObjects(100000);
    JsonObject hostileObject;
    offset = 0;
    EXPECT_FALSE(DeserializeExact(hostileObject, hostile, offset));
}
