#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonObject.h"
#include "json/JsonText.h"
#include "json/JsonValue.h"
#include "json/Uuid.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace NexluminaBootStrapper;

namespace {

JsonMember* IntElement(int32_t number)
{
    auto* member = new JsonMember;
    member->GetValue().SetInt(number);
    return member;
}

enum class Colour { Red = 3 };

struct WriterCase {
    const char* label;
    std::function<void(JsonValue&)> set;
    JsonValueType type;
    std::u16string text;
};

} // namespace

TEST(JsonValue, EachKindWritesItsText)
{
    Uuid id(3, String(u"ab"));
    const WriterCase cases[] = {
        {"empty", [](JsonValue&) {}, JsonTypeEmpty, u""},
        {"int", [](JsonValue& v) { v.SetInt(-42); }, JsonTypeInteger, u"-42"},
        {"uint max", [](JsonValue& v) { v.SetUInt(0xFFFFFFFF); }, JsonTypeInteger, u"-1"},
        {"uint8", [](JsonValue& v) { v.SetUInt8(255); }, JsonTypeInteger, u"255"},
        {"enum", [](JsonValue& v) { v.SetInt(Colour::Red); }, JsonTypeInteger, u"3"},
        {"float", [](JsonValue& v) { v.SetFloat(1.5f); }, JsonTypeFloat, u"1.500000"},
        {"tiny float", [](JsonValue& v) { v.SetFloat(0.0000001f); }, JsonTypeFloat, u"0.000000"},
        {"infinite float", [](JsonValue& v) { v.SetFloat(std::numeric_limits<float>::infinity()); }, JsonTypeFloat,
         u"null"},
        {"NaN float", [](JsonValue& v) { v.SetFloat(std::nanf("")); }, JsonTypeFloat, u"null"},
        {"true", [](JsonValue& v) { v.SetBool(true); }, JsonTypeBoolean, u"true"},
        {"false", [](JsonValue& v) { v.SetBool(false); }, JsonTypeBoolean, u"false"},
        {"string", [](JsonValue& v) { v.SetString(String(u"plain é")); }, JsonTypeString, u"\"plain é\""},
        {"quote, backslash, line feed, control",
         [](JsonValue& v) { v.SetString(String(u"a\"b\\c\nd\te\x01")); }, JsonTypeString,
         u"\"a\\\"b\\\\c\\nd\\te\\u0001\""},
        {"narrow string", [](JsonValue& v) { v.SetString("\xC3\xA9"); }, JsonTypeString, u"\"\u00e9\""},
        {"date", [](JsonValue& v) { v.SetDateTime(DateTime(1400000000)); }, JsonTypeDate,
         u"\"\\/Date(1400000000)\\/\""},
        {"null", [](JsonValue& v) { v.SetNull(); }, JsonTypeObject, u"null"},
        {"null object", [](JsonValue& v) { v.SetObject(nullptr); }, JsonTypeObject, u"null"},
        {"empty object", [](JsonValue& v) { v.SetObject(new JsonObject); }, JsonTypeObject, u"{  }"},
        {"serializable", [&](JsonValue& v) { v.SetSerializable(&id); }, JsonTypeObject,
         u"{ \"Shard\" : 3 , \"Id\" : \"ab\" }"},
        {"no serializable", [](JsonValue& v) { v.SetSerializable(nullptr); }, JsonTypeObject, u"null"},
        {"array",
         [](JsonValue& v) {
             auto* list = new JsonMemberList;
             list->Add(IntElement(1));
             list->Add(IntElement(2));
             v.SetArray(list);
         },
         JsonTypeArray, u"[1,2]"},
        {"empty array", [](JsonValue& v) { v.SetArray(new JsonMemberList); }, JsonTypeArray, u"[]"},
        {"custom", [&](JsonValue& v) { v.SetCustom(&id); }, JsonTypeSerializable, u""},
    };
    for (const WriterCase& c : cases) {
        JsonValue value;
        value.SetString(String(u"replaced by the setter"));
        if (c.type == JsonTypeEmpty) {
            value.Clear();
        }
        c.set(value);
        EXPECT_EQ(value.GetType(), c.type) << c.label;
        EXPECT_EQ(Text(value.ToJsonText()), c.text) << c.label;
    }
}

TEST(JsonValue, GettersOfAnotherKindGiveDefaults)
{
    JsonValue value;
    EXPECT_EQ(value.GetInt(), 0);
    EXPECT_TRUE(value.GetString().IsEmpty());
    EXPECT_FALSE(value.GetBool());
    EXPECT_EQ(value.GetDouble(), 0.0);
    EXPECT_EQ(value.GetObject(), nullptr);
    EXPECT_EQ(value.GetArray(), nullptr);
    EXPECT_EQ(value.GetDateTime().GetSeconds(), 0);
    EXPECT_EQ(value.GetCustom(), nullptr);

    value.SetInt(7);
    EXPECT_EQ(value.GetDouble(), 7.0);
    EXPECT_EQ(value.GetInt64(), 7);
    EXPECT_FALSE(value.GetBool());
    value.SetFloat(2.5f);
    EXPECT_EQ(value.GetInt(), 0);
    EXPECT_EQ(value.GetDouble(), 2.5);
    EXPECT_EQ(value.GetInt64(), 0);
    value.SetUInt(0xFFFFFFFF);
    EXPECT_EQ(value.GetInt(), -1);
    EXPECT_EQ(value.GetUInt(), 0xFFFFFFFFu);
    EXPECT_EQ(value.GetInt64(), -1);
    value.SetString(String(u"true"));
    EXPECT_FALSE(value.GetBool());
    EXPECT_EQ(value.GetInt(), 0);
}

TEST(JsonValue, CopiesAreDeepAndNullBecomesEmptyObject)
{
    JsonValue source;
    auto* list = new JsonMemberList;
    list->Add(IntElement(1));
    auto* nested = new JsonMember;
    auto* object = new JsonObject;
    auto* inner = new JsonMember(String(u"x"));
    inner->GetValue().SetString(String(u"y"));
    object->AddMember(inner);
    nested->GetValue().SetObject(object);
    list->Add(nested);
    source.SetArray(list);

    auto* copy = new JsonValue(source);
    EXPECT_NE(copy->GetArray(), source.GetArray());
    EXPECT_NE(copy->GetArray()->At(1)->GetValue().GetObject(), object);
    EXPECT_EQ(Text(copy->ToJsonText()), Text(source.ToJsonText()));
    delete copy;
    EXPECT_EQ(Text(source.ToJsonText()), u"[1,{ \"x\" : \"y\" }]");

    JsonValue null;
    null.SetNull();
    const JsonValue nullCopy(null);
    EXPECT_EQ(nullCopy.GetType(), JsonTypeObject);
    EXPECT_EQ(Text(nullCopy.ToJsonText()), u"{  }");

    JsonValue number;
    number.SetFloat(0.25f);
    JsonValue assigned;
    assigned.Assign(number);
    EXPECT_EQ(assigned.GetDouble(), 0.25);
    assigned.Assign(assigned);
    EXPECT_EQ(assigned.GetDouble(), 0.25);
    null.Assign(null);
    EXPECT_EQ(Text(null.ToJsonText()), u"null");
}

TEST(JsonValue, AssigningAPartOfItselfKeepsThePart)
{
    JsonValue value;
    auto* list = new JsonMemberList;
    auto* element = new JsonMember;
    element->GetValue().SetString(String(u"kept"));
    list->Add(element);
    value.SetArray(list);
    value.Assign(value.GetArray()->At(0)->GetValue());
    EXPECT_EQ(Text(value.GetString()), u"kept");
}

TEST(JsonMember, WritesNameAndValue)
{
    JsonMember flag(String(u"flag"));
    flag.GetValue().SetBool(true);
    EXPECT_EQ(Text(flag.ToJsonText()), u"\"flag\" : true");

    JsonMember unnamed;
    unnamed.GetValue().SetBool(true);
    EXPECT_EQ(Text(unnamed.ToJsonText()), u"true");

    JsonMember a(String(u"a"));
    a.GetValue().SetInt(5);
    EXPECT_EQ(Text(a.ToJsonText()), u"\"a\" : 5");

    // A narrow text is a string, not the boolean its pointer would convert to.
    const JsonMember narrow(String(u"n"), "t\xC3\xA9xt");
    EXPECT_EQ(Text(narrow.ToJsonText()), u"\"n\" : \"t\u00E9xt\"");

    // Names are escaped like strings, so the text stays JSON.
    JsonMember quoted(String(u"say \"hi\"\n"));
    quoted.GetValue().SetInt(1);
    EXPECT_EQ(Text(quoted.ToJsonText()), u"\"say \\\"hi\\\"\\n\" : 1");

    Uuid id(1, String(u"f"));
    JsonMember custom(String(u"x"));
    custom.SetCustom(&id);
    EXPECT_EQ(custom.GetValue().GetCustom(), &id);
    EXPECT_EQ(Text(custom.ToJsonText()), u"\"x\" : ");
    const JsonMember copy(custom);
    EXPECT_EQ(copy.GetValue().GetCustom(), &id);
    custom.SetSerializable(&id);
    EXPECT_EQ(Text(custom.ToJsonText()), u"\"x\" : { \"Shard\" : 1 , \"Id\" : \"f\" }");
}

TEST(JsonText, ScalarsAndQuoting)
{
    EXPECT_EQ(Text(JsonText(-2147483647 - 1)), u"-2147483648");
    EXPECT_EQ(Text(JsonText(3.0f)), u"3.000000");
    EXPECT_EQ(Text(JsonText(false)), u"false");
    EXPECT_EQ(Text(JsonText(DateTime(0))), u"\"\\/Date(0)\\/\"");
    EXPECT_EQ(Text(JsonEscape(String(u"a/b\"\\\r"))), u"a/b\\\"\\\\\\r");
    EXPECT_EQ(Text(JsonQuote(String(u""))), u"\"\"");
    EXPECT_EQ(Text(JsonTextOf(nullptr)), u"null");
    const Uuid id;
    EXPECT_EQ(Text(JsonTextOf(&id)), Text(id.ToJsonString()));
}
