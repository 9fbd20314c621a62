#include "engine/ScriptValueConversion.h"

#include <gtest/gtest.h>

namespace NexluminaBootStrapper::Engine {
namespace {

JsonMember* Member(const char16_t* name) { return new JsonMember(String(name)); }

TEST(ScriptValueConversion, JsonObjectsBecomeScriptObjectsDeeply)
{
    JsonObject object;
    JsonMember* a = Member(u"a");
    a->GetValue().SetInt(1);
    object.AddMember(a);
    auto* list = new JsonMemberList;
    JsonMember* flag = Member(u"");
    flag->GetValue().SetBool(true);
    list->Add(flag);
    JsonMember* text = Member(u"");
    text->GetValue().SetString(String(u"x"));
    list->Add(text);
    JsonMember* b = Member(u"b");
    b->GetValue().SetArray(list);
    object.AddMember(b);
    JsonMember* again = Member(u"a");
    again->GetValue().SetFloat(0.5f);
    object.AddMember(again);

    JSObject target;
    target.SetProperty(u"stale", 1);
    ToJSObject(object, target);
    EXPECT_EQ(target.GetPropertyNames(), (WebStringArray{u"a", u"b"}));
    EXPECT_TRUE(target.GetProperty(u"a").IsDouble());
    EXPECT_EQ(target.GetProperty(u"a").ToDouble(), 0.5);
    const JSArray& array = target.GetProperty(u"b").ToArray();
    ASSERT_EQ(array.Size(), 2u);
    EXPECT_TRUE(array[0].ToBoolean());
    EXPECT_EQ(ToUtf8(array[1].ToString()), "x");
    EXPECT_TRUE(ToJSValue(object).IsObject());
}

TEST(ScriptValueConversion, ScalarsBecomeTheirScriptValues)
{
    JsonValue value;
    EXPECT_TRUE(JsonValueToJSValue(value).IsUndefined());
    value.SetInt(-7);
    EXPECT_EQ(JsonValueToJSValue(value).ToInteger(), -7);
    value.SetDateTime(DateTime(1400000000));
    EXPECT_EQ(JsonValueToJSValue(value).ToInteger(), 1400000000);
    value.SetDateTime(DateTime((int64_t(1) << 32) + 5));
    EXPECT_EQ(JsonValueToJSValue(value).ToInteger(), 5);
    value.SetNull();
    EXPECT_TRUE(JsonValueToJSValue(value).IsNull());
    value.SetString(String(u"ü"));
    EXPECT_EQ(ToUtf8(JsonValueToJSValue(value).ToString()), "ü");
    JsonObject borrowed;
    value.SetCustom(&borrowed);
    EXPECT_TRUE(JsonValueToJSValue(value).IsUndefined());
}

TEST(ScriptValueConversion, ArgumentListsReplaceTheArraysContent)
{
    JSArray target;
    target.Push(1);
    JsonArrayToJSArray(nullptr, target);
    EXPECT_EQ(target.Size(), 0u);
    JsonMemberList list;
    JsonMember* named = Member(u"ignored");
    named->GetValue().SetInt(3);
    list.Add(named);
    JsonArrayToJSArray(&list, target);
    ASSERT_EQ(target.Size(), 1u);
    EXPECT_EQ(target[0].ToInteger(), 3);
}

TEST(ScriptValueConversion, TextStopsAtTheFirstNul)
{
    EXPECT_EQ(WebStringToString(WebString(u"ab\0cd", 5)), String(u"ab"));
    EXPECT_EQ(StringToWebString(String(u"ab")).View(), u"ab");
    EXPECT_TRUE(WebStringToString(WebString()).IsEmpty());
}

TEST(ScriptValueConversion, ScriptObjectsBecomeJsonObjects)
{
    JSObject inner;
    inner.SetProperty(u"n", JSValue::Null());
    JSArray array;
    array.Push(2.5);
    array.Push(WebString(u"s"));
    JSObject source;
    source.SetProperty(u"i", 4);
    source.SetProperty(u"flag", false);
    source.SetProperty(u"list", array);
    source.SetProperty(u"inner", inner);
    source.SetProperty(u"missing", JSValue());

    const auto object = JsonObjectFromJSObject(source);
    EXPECT_EQ(object->ToJsonString(),
              String(u"{ \"i\" : 4 , \"flag\" : false , \"list\" : [2.500000,\"s\"] , \"inner\" : { \"n\" : null } , "
                     u"\"missing\" :  }"));
    EXPECT_EQ(object->FindMember(String(u"missing"))->GetValue().GetType(), JsonTypeEmpty);

    JsonMember member(String(u"kept"));
    member.GetValue().SetInt(9);
    SetFromJSValue(member, JSValue());
    EXPECT_EQ(member.GetValue().GetInt(), 9);
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
