#pragma once

#include "base/String.h"
#include "engine/JSValue.h"
#include "engine/WebString.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonObject.h"
#include "json/JsonValue.h"

#include <memory>

namespace NexluminaBootStrapper::Engine {

// The system's text and JSON values as the engine's script values, and back.

// The units of the text up to its terminating NUL.
WebString StringToWebString(const String& text);
// The units of the engine's text up to its first NUL.
String WebStringToString(const WebString& text);
JSValue StringToJSValue(const String& text);

// By type: objects and arrays converted deeply, strings, integers, floats (as doubles) and booleans
// as they are, dates as the low 32 bits of their seconds, the JSON null as null; an empty or
// borrowed value gives undefined.
JSValue JsonValueToJSValue(const JsonValue& value);
// Removes every property of the script object, then sets one per member in member order; of two
// members of one name the later wins.
void ToJSObject(const JsonObject& object, JSObject& target);
JSValue ToJSValue(const JsonObject& object);
// Empties the script array, then appends each member's value; names are ignored. No list leaves it
// empty. This is the argument list of a call into a page.
void JsonArrayToJSArray(const JsonMemberList* list, JSArray& target);

// Sets the member's value from a script value: arrays, booleans, doubles (narrowed to float),
// integers, null, strings and objects, tested in that order; undefined leaves the value as it was.
void SetFromJSValue(JsonMember& member, const JSValue& value);
// One member per property of the script object, in the object's order.
std::unique_ptr<JsonObject> JsonObjectFromJSObject(const JSObject& object);

} // namespace NexluminaBootStrapper::Engine
