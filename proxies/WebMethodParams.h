#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "json/DateTime.h"
#include "json/JsonObjectSerializable.h"
#include "json/JsonText.h"
#include "json/JsonWriters.h"
#include "json/Uuid.h"
#include "net/SecretTexts.h"

#include <concepts>
#include <cstdint>

namespace NexluminaBootStrapper {

// The JSON text of one web-method parameter, by its kind. Texts are quoted and escaped, so no
// text a caller passes can end its parameter early.
inline String WebMethodParamText(int32_t number)
{
    return JsonText(number);
}

inline String WebMethodParamText(float number)
{
    return JsonText(number);
}

inline String WebMethodParamText(bool flag)
{
    return JsonText(flag);
}

// The one-byte parameter: its value 0 to 255, never negative.
inline String WebMethodParamText(uint8_t byte)
{
    return JsonText(static_cast<int>(byte));
}

inline String WebMethodParamText(const String& text)
{
    return JsonQuote(text);
}

inline String WebMethodParamText(const DateTime& date)
{
    return JsonText(date);
}

// A Uuid, a record or a JsonObject: its JSON text, "null" for none.
template <std::derived_from<JsonObjectSerializable> T>
String WebMethodParamText(const T* object)
{
    return JsonWriteOrNull(object);
}

// Texts, bytes, records held by value, or pointers ("null" for a null element).
template <class Element>
String WebMethodParamText(const Array<Element>& list)
{
    return JsonWriteList(list);
}

// The parameter text of a call: each parameter's text in order, joined by "," without blanks;
// empty without parameters.
template <class First, class... Rest>
String WebMethodParams(const First& first, const Rest&... rest)
{
    String text = WebMethodParamText(first);
    ((text += String(u","), text += WebMethodParamText(rest)), ...);
    return text;
}

inline String WebMethodParams()
{
    return String();
}

// What a secret parameter must not show in a failure's report: a text as it is, a Uuid's digits,
// and every text member of a record.
inline void AddSecretText(SecretTexts& secrets, const String& text)
{
    secrets.Add(text);
}

inline void AddSecretText(SecretTexts& secrets, const Uuid* id)
{
    if (id != nullptr && *id != Uuid()) {
        secrets.Add(id->GetId());
    }
}

void AddSecretText(SecretTexts& secrets, const JsonObjectSerializable* record);

// The secrets of one call, from its secret parameters.
template <class... Secret>
SecretTexts SecretTextsOf(const Secret&... secret)
{
    SecretTexts secrets;
    (AddSecretText(secrets, secret), ...);
    return secrets;
}

} // namespace NexluminaBootStrapper
