/*
 * Checks the templates that turn C++ values into JSON members, arrays and texts, and those that
 * read them back. The writing tests build members or lists and compare their exact text; the
 * reading tests parse a small object through ValueMember and hand its one member to a reader. Much
 * of it concerns ownership, since the lists hold raw pointers: arrays and clones must be
 * independent of the source list, and the caller frees lists with DeleteAll. Wrong kinds and null
 * members give empty or zero results.
 */
#include "base/Array.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonObject.h"
#include "json/JsonReaders.h"
#include "json/JsonWriters.h"
#include "json/Uuid.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

// Has no named values; the fixed underlying type makes any int32_t, such as 3, a valid value to
// cast to it.
enum class Level : int32_t {};

// The member "v" of the parsed text {"v": value}, kept alive by its object.
class ValueMember {
public:
    // Splices the value's text into the object unescaped, so a string value must bring its own
    // quotes.
    explicit ValueMember(const std::u16string& value)
        : object_(String((u"{\"v\":" + value + u"}").c_str())), member_(object_.FindMember(String(u"v")))
    {
    }
    const JsonMember* Get() const { return member_; }

private:
    JsonObject object_;
    // Points into object_ and has to stay declared after it, because members are initialized in
    // declaration order and the search needs the parsed object.
    const JsonMember* member_;
};

// The caller owns the new objects and releases them with DeleteAll.
Array<JsonObject*> Objects(const std::vector<std::u16string>& texts)
{
    Array<JsonObject*> list;
    for (const std::u16string& text : texts) {
        list.Add(new JsonObject(String(text.c_str())));
    }
    return list;
}

// The local member takes over the array and frees it on return. With an empty name the text is the
// bare value, without a name and colon.
std::u16string ArrayText(JsonMemberList* array)
{
    JsonMember member(String(), array);
    return Text(member.ToJsonText());
}

} // namespace

TEST(JsonMemberWriter, EachValueTypeStoresItsJsonValue)
{
    const Uuid id(3, String(u"ab"));
    struct Case {
        const char* label;
        JsonMember member;
        std::u16string text;
    };
    // A 64-bit integer is cut to its low 32 bits and then read as signed: 2^32 + 5 becomes 5, and
    // 2^31 becomes -2147483648. The casts on the null pointers choose the object or the record
    // form; both write null.
    const Case cases[] = {
        {"String", JsonMember(String(u"n"), String(u"a\"b")), u"\"n\" : \"a\\\"b\""},
        {"wide C text is a string", JsonMember(String(u"n"), u"x"), u"\"n\" : \"x\""},
        {"int32", JsonMember(String(u"n"), -7), u"\"n\" : -7"},
        {"byte", JsonMember(String(u"n"), uint8_t{255}), u"\"n\" : 255"},
        {"int64 keeps the low 32 bits", JsonMember(String(u"n"), (int64_t{1} << 32) + 5), u"\"n\" : 5"},
        {"int64 2^31", JsonMember(String(u"n"), int64_t{1} << 31), u"\"n\" : -2147483648"},
        {"enum", JsonMember(String(u"n"), static_cast<Level>(3)), u"\"n\" : 3"},
        {"float", JsonMember(String(u"n"), 1.5f), u"\"n\" : 1.500000"},
        {"bool", JsonMember(String(u"n"), true), u"\"n\" : true"},
        {"date", JsonMember(String(u"n"), DateTime(60)), u"\"n\" : \"\\/Date(60)\\/\""},
        {"null object", JsonMember(String(u"n"), static_cast<JsonObject*>(nullptr)), u"\"n\" : null"},
        {"null record", JsonMember(String(u"n"), static_cast<const Uuid*>(nullptr)), u"\"n\" : null"},
        {"record", JsonMember(String(u"n"), &id), u"\"n\" : { \"Shard\" : 3 , \"Id\" : \"ab\" }"},
        {"array", JsonMember(String(u"n"), new JsonMemberList), u"\"n\" : []"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.member.ToJsonText()), c.text) << c.label;
    }

    JsonMember member(String(u"n"), 1);
    // Replaces the integer with a string, so the type of the member changes along with its value.
    member.Set(String(u"replaced"));
    EXPECT_EQ(Text(member.ToJsonText()), u"\"n\" : \"replaced\"");
}

TEST(ToJsonArray, WritesEachElementAndLeavesTheListAlone)
{
    EXPECT_EQ(ArrayText(ToJsonArray(Array<String>())), u"[]");

    Array<String> texts;
    texts.Add(String(u"a"));
    texts.Add(String(u"b"));
    EXPECT_EQ(ArrayText(ToJsonArray(texts)), u"[\"a\",\"b\"]");

    Array<JsonObject*> objects = Objects({u"{\"x\":1}"});
    objects.Add(nullptr);
    // Builds an array and destroys it at once; if it had taken the list's objects instead of
    // copying them, the next lines would use freed memory.
    delete ToJsonArray(objects);
    EXPECT_EQ(ArrayText(ToJsonArray(objects)), u"[{ \"x\" : 1 },null]");
    EXPECT_EQ(Text(objects[0]->ToJsonString()), u"{ \"x\" : 1 }");
    DeleteAll(objects);

    Uuid id(1, String(u"c"));
    Array<Uuid*> ids;
    // The identifier is a local, so the array must never try to free it.
    ids.Add(&id);
    ids.Add(nullptr);
    EXPECT_EQ(ArrayText(ToJsonArray(ids)), u"[{ \"Shard\" : 1 , \"Id\" : \"c\" },null]");
}

TEST(CloneAll, MakesIndependentCopies)
{
    Array<JsonObject*> objects = Objects({u"{\"x\":1}", u"{}"});
    objects.Add(nullptr);
    Array<JsonObject*> copies = CloneAll(objects);
    ASSERT_EQ(copies.Count(), 3u);
    // The originals go first, so the checks below read copies that own their contents.
    DeleteAll(objects);
    EXPECT_EQ(Text(copies[0]->ToJsonString()), u"{ \"x\" : 1 }");
    // A null JsonObject is cloned as an empty object, whereas a null Uuid, further down, stays
    // null. Code that loops over cloned lists has to expect both.
    EXPECT_EQ(Text(copies[2]->ToJsonString()), u"{  }");
    DeleteAll(copies);

    Array<Uuid*> ids;
    ids.Add(new Uuid(1, String(u"a")));
    ids.Add(nullptr);
    Array<Uuid*> idCopies = CloneAll(ids);
    // Changes the copy and then looks at the original, which must still have the id a.
    idCopies[0]->Set(2, String(u"b"));
    EXPECT_EQ(Text(ids[0]->GetId()), u"a");
    EXPECT_EQ(idCopies[1], nullptr);
    DeleteAll(ids);
    DeleteAll(idCopies);
}

TEST(JsonWriteList, WritesParameterTexts)
{
    EXPECT_EQ(Text(JsonWriteOrNull(static_cast<const Uuid*>(nullptr))), u"null");
    const Uuid id(2, String(u"ff"));
    EXPECT_EQ(Text(JsonWriteOrNull(&id)), u"{ \"Shard\" : 2 , \"Id\" : \"ff\" }");

    EXPECT_EQ(Text(JsonWriteList(Array<String>())), u"[]");
    Array<uint8_t> bytes;
    bytes.Add(0);
    bytes.Add(255);
    // Bytes are written as numbers and not as characters.
    EXPECT_EQ(Text(JsonWriteList(bytes)), u"[0,255]");
    Array<String> texts;
    texts.Add(String(u"say \"hi\""));
    texts.Add(String(u""));
    EXPECT_EQ(Text(JsonWriteList(texts)), u"[\"say \\\"hi\\\"\",\"\"]");
    Array<const Uuid*> pointers;
    pointers.Add(&id);
    pointers.Add(nullptr);
    EXPECT_EQ(Text(JsonWriteList(pointers)), u"[{ \"Shard\" : 2 , \"Id\" : \"ff\" },null]");
}

TEST(JsonReadObject, MakesAnObjectOnlyFromAnObject)
{
    // None of these is an object, and the array and null count as wrong kinds too; the result is a
    // null pointer, not an empty object.
    for (const char16_t* value : {u"\"text\"", u"5", u"[]", u"null"}) {
        const ValueMember member(value);
        EXPECT_EQ(JsonReadObject<JsonObject>(member.Get()), nullptr) << Narrow(value);
        EXPECT_EQ(JsonReadObject<Uuid>(member.Get()), nullptr) << Narrow(value);
    }
    EXPECT_EQ(JsonReadObject<Uuid>(nullptr), nullptr);

    const ValueMember object(u"{\"Shard\":4,\"Id\":\"ab\"}");
    // The reader returns a new object that the caller must delete, hence the unique_ptr.
    const std::unique_ptr<Uuid> id(JsonReadObject<Uuid>(object.Get()));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->GetShard(), 4);
    const std::unique_ptr<JsonObject> copy(JsonReadObject<JsonObject>(object.Get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Text(copy->ToJsonString()), u"{ \"Shard\" : 4 , \"Id\" : \"ab\" }");
}

TEST(JsonReadList, ReadsArraysAndTheOneObjectPacket)
{
    struct Case {
        std::u16string value;
        std::vector<std::u16string> elements;
    };
    // An array gives one element per item, and an item that is no object, like 5, becomes an empty
    // object so that positions are kept. A lone object counts as a one-element list only if it has
    // a member named saveDataHugeStringPacket, in any letter case; otherwise the list is empty. A
    // null inside that object comes back as an empty object.
    const Case cases[] = {
        {u"[{\"a\":1},5,{}]", {u"{ \"a\" : 1 }", u"{  }", u"{  }"}},
        {u"{\"saveDataHugeStringPacket\":null,\"Name\":\"n\"}",
         {u"{ \"saveDataHugeStringPacket\" : {  } , \"Name\" : \"n\" }"}},
        {u"{\"SAVEDATAHUGESTRINGPACKET\":1}", {u"{ \"SAVEDATAHUGESTRINGPACKET\" : 1 }"}},
        {u"{\"Name\":\"n\"}", {}},
        {u"null", {}},
        {u"\"text\"", {}},
    };
    for (const Case& c : cases) {
        const ValueMember member(c.value);
        Array<JsonObject*> list = JsonReadList<JsonObject>(member.Get());
        std::vector<std::u16string> texts;
        for (const JsonObject* element : list) {
            texts.push_back(Text(element->ToJsonString()));
        }
        EXPECT_EQ(texts, c.elements) << Narrow(c.value);
        DeleteAll(list);
    }

    const ValueMember ids(u"[{\"Shard\":1,\"Id\":\"a\"},7]");
    Array<Uuid*> list = JsonReadList<Uuid>(ids.Get());
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0]->GetShard(), 1);
    // The 7 is no object, so its place is taken by a default Uuid and not by a null.
    EXPECT_EQ(*list[1], Uuid());
    // Adds a null to show that DeleteAll accepts one; it also empties the list, so no dangling
    // pointers stay behind.
    list.Add(nullptr);
    DeleteAll(list);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(JsonReadList<Uuid>(nullptr).IsEmpty());
}

TEST(JsonReadValueList, ReadsEachItemAsItsType)
{
    const ValueMember mixed(u"[1,\"a\",2.5]");
    const Array<int32_t> numbers = JsonReadValueList<int32_t>(mixed.Get());
    // An item of another type gives the default value and keeps its place, so the count still
    // matches the JSON array. 2.5 gives 0 and is not cut to 2.
    EXPECT_EQ(std::vector<int32_t>(numbers.begin(), numbers.end()), (std::vector<int32_t>{1, 0, 0}));
    const Array<String> texts = JsonReadValueList<String>(mixed.Get());
    ASSERT_EQ(texts.Count(), 3u);
    EXPECT_EQ(Text(texts[0]), u"");
    EXPECT_EQ(Text(texts[1]), u"a");
    EXPECT_EQ(Text(texts[2]), u"");

    const ValueMember object(u"{\"a\":[1]}");
    // An object is not taken for a list, even when it contains an array.
    EXPECT_TRUE(JsonReadValueList<int32_t>(object.Get()).IsEmpty());
    EXPECT_TRUE(JsonReadValueList<String>(nullptr).IsEmpty());
}

// Each temporary ValueMember lives until the end of its full expression, so the pointer from Get
// stays valid while JsonRead uses it. Keeping that pointer for a later statement would leave it
// dangling.
TEST(JsonRead, ReadsScalarsOfTheirOwnKindOnly)
{
    EXPECT_EQ(JsonRead<float>(ValueMember(u"3").Get()), 3.0f);
    EXPECT_EQ(JsonRead<float>(ValueMember(u"2.5").Get()), 2.5f);
    // The conversion works one way only: the integer 3 reads as a float above, but a float read as
    // an integer gives 0.
    EXPECT_EQ(JsonRead<int32_t>(ValueMember(u"2.5").Get()), 0);
    EXPECT_EQ(JsonRead<int32_t>(ValueMember(u"-4").Get()), -4);
    EXPECT_FALSE(JsonRead<bool>(ValueMember(u"\"true\"").Get()));
    EXPECT_TRUE(JsonRead<bool>(ValueMember(u"true").Get()));
    EXPECT_EQ(JsonRead<int64_t>(ValueMember(u"7").Get()), 7);
    // The sign has to survive the widening to 64 bits; an unsigned step would give 4294967295.
    EXPECT_EQ(JsonRead<int64_t>(ValueMember(u"-1").Get()), -1);
    EXPECT_EQ(JsonRead<int64_t>(ValueMember(u"\"7\"").Get()), 0);
    EXPECT_EQ(JsonRead<DateTime>(ValueMember(u"\"\\/Date(60)\\/\"").Get()).GetSeconds(), 60);
    // A bare number is not a date; only the Date text form is read as one.
    EXPECT_EQ(JsonRead<DateTime>(ValueMember(u"60").Get()).GetSeconds(), 0);
    EXPECT_EQ(Text(JsonRead<String>(ValueMember(u"\"s\"").Get())), u"s");
    EXPECT_EQ(Text(JsonRead<String>(ValueMember(u"{}").Get())), u"");
    EXPECT_EQ(JsonRead<int32_t>(nullptr), 0);
    EXPECT_EQ(Text(JsonRead<String>(nullptr)), u"");
}
