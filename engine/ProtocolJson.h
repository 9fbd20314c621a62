#pragma once

#include "engine/JSValue.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace NexluminaBootStrapper::Engine {

// The browser protocol's JSON, which keeps 64-bit integers, doubles and the order of members.
using Json = nlohmann::ordered_json;

// Readers that never throw: a missing member or one of another kind reads as the fallback.
const Json& Field(const Json& object, const char* name);
std::string StringField(const Json& object, const char* name);
int64_t IntField(const Json& object, const char* name, int64_t fallback = 0);
double NumberField(const Json& object, const char* name, double fallback = 0);
bool BoolField(const Json& object, const char* name, bool fallback = false);

// Text of a message; text that is not UTF-8 is replaced, never thrown on.
std::string DumpJson(const Json& json);
// Discarded (is_discarded()) when the text is not JSON.
Json ParseJson(std::string_view text);
// The JSON text with each string longer than `most` bytes cut to its first `most` bytes at most,
// never inside an escape or a character, so that what a page wrote is bounded before it is parsed.
// It takes one look at each byte; text that is not JSON stays so.
std::string CutJsonStrings(std::string_view text, std::size_t most);

// JSON of a script value: undefined and non-finite numbers become null, remote objects whatever
// remoteObject gives (null without it).
using RemoteObjectJson = std::function<Json(uint32_t remoteId)>;
Json ToJson(const JSValue& value, const RemoteObjectJson& remoteObject = {});

// Script value of JSON: integers that fit 32 bits are integers, other numbers doubles. Values
// nested deeper than 64 levels become undefined.
JSValue FromJson(const Json& json);

} // namespace NexluminaBootStrapper::Engine
