/*
 * Converts text and whole JSON trees to script values and back, keeping no state between calls. On
 * the way in, JsonValueToJSValue picks a case by type and passes containers to ToJSValue or
 * JsonArrayToJSArray, which come back to it for every member. On the way out, SetFromJSValue and
 * JsonObjectFromJSObject call each other in the same manner, so in both directions the recursion
 * goes as deep as the value nests.
 */
#include "engine/ScriptValueConversion.h"

#include <algorithm>

namespace NexluminaBootStrapper::Engine {

WebString StringToWebString(const String& text) { return WebString(text.CStr()); }

String WebStringToString(const WebString& text)
{
    const std::u16string_view units = text.View();
    // Without a NUL the search ends at units.end() and the full length is kept; the units a, b,
    // NUL, c give 2.
    const auto length = static_cast<uint32_t>(std::find(units.begin(), units.end(), u'\0') - units.begin());
    return String(length, text.Data());
}

JSValue StringToJSValue(const String& text) { return JSValue(StringToWebString(text)); }

JSValue JsonValueToJSValue(const JsonValue& value)
{
    switch (value.GetType()) {
    case JsonTypeObject:
        // A value typed as an object but holding none becomes null, whereas an array without a
        // list becomes an empty array.
        return value.GetObject() ? ToJSValue(*value.GetObject()) : JSValue::Null();
    case JsonTypeArray: {
        JSArray array;
        JsonArrayToJSArray(value.GetArray(), array);
        return array;
    }
    case JsonTypeString:
        return StringToJSValue(value.GetString());
    case JsonTypeInteger:
        return value.GetInt();
    case JsonTypeFloat:
        return value.GetDouble();
    case JsonTypeBoolean:
        return value.GetBool();
    case JsonTypeDate:
        // Seconds from 2147483648 on come out negative: that value gives -2147483648.
        return static_cast<int32_t>(static_cast<uint32_t>(value.GetDateTime().GetSeconds()));
    default:
        return {};
    }
}

void ToJSObject(const JsonObject& object, JSObject& target)
{
    for (const WebString& name : target.GetPropertyNames()) {
        target.RemoveProperty(name);
    }
    for (const JsonMember* member : object.Members()) {
        target.SetProperty(StringToWebString(member->GetName()), JsonValueToJSValue(member->GetValue()));
    }
}

JSValue ToJSValue(const JsonObject& object)
{
    JSObject target;
    ToJSObject(object, target);
    return target;
}

void JsonArrayToJSArray(const JsonMemberList* list, JSArray& target)
{
    target.Clear();
    if (!list) {
        return;
    }
    for (const JsonMember* member : *list) {
        target.Push(JsonValueToJSValue(member->GetValue()));
    }
}

void SetFromJSValue(JsonMember& member, const JSValue& value)
{
    JsonValue& target = member.GetValue();
    if (value.IsArray()) {
        auto list = std::make_unique<JsonMemberList>();
        const JSArray& elements = value.ToArray();
        for (uint32_t i = 0; i < elements.Size(); ++i) {
            auto element = std::make_unique<JsonMember>();
            // An undefined element leaves the new member's value untouched but is still added, so
            // later elements keep their positions.
            SetFromJSValue(*element, elements[i]);
            list->Add(element.release());
        }
        target.SetArray(list.release());
    } else if (value.IsBoolean()) {
        target.SetBool(value.ToBoolean());
    } else if (value.IsDouble()) {
        // Whole numbers above 16777216 may change here: 16777217.0 is stored as 16777216.
        target.SetFloat(static_cast<float>(value.ToDouble()));
    } else if (value.IsInteger()) {
        target.SetInt(value.ToInteger());
    } else if (value.IsNull()) {
        target.SetNull();
    } else if (value.IsString()) {
        target.SetString(WebStringToString(value.ToString()));
    } else if (value.IsObject()) {
        target.SetObject(JsonObjectFromJSObject(value.ToObject()).release());
    }
}

std::unique_ptr<JsonObject> JsonObjectFromJSObject(const JSObject& object)
{
    auto result = std::make_unique<JsonObject>();
    for (const WebString& name : object.GetPropertyNames()) {
        auto member = std::make_unique<JsonMember>(WebStringToString(name));
        // A property that holds undefined still yields a member under its name.
        SetFromJSValue(*member, object.GetProperty(name));
        result->AddMember(member.release());
    }
    return result;
}

} // namespace NexluminaBootStrapper::Engine
