#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonObject.h"
#include "json/JsonObjectSerializable.h"
#include "json/JsonText.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace NexluminaBootStrapper {

// The converters from typed lists and objects to JSON: the array of a record's list field, deep
// copies of pointer lists, and the JSON text of web-method parameters.

// A new JSON array, one unnamed member per element: a String as a string, a JsonObject as a deep
// copy, a record as its ToJsonObject; a null element is the JSON null. The list is only read.
template <class Element>
    requires std::same_as<Element, String> ||
             (std::is_pointer_v<Element> && std::derived_from<std::remove_pointer_t<Element>, JsonObjectSerializable>)
JsonMemberList* ToJsonArray(const Array<Element>& list)
{
    auto array = std::make_unique<JsonMemberList>();
    for (const Element& element : list) {
        if constexpr (std::same_as<Element, String>) {
            array->Add(new JsonMember(String(), element));
        } else if constexpr (std::same_as<Element, JsonObject*>) {
            array->Add(new JsonMember(String(), element == nullptr ? nullptr : element->Clone()));
        } else {
            array->Add(new JsonMember(String(), static_cast<const JsonObjectSerializable*>(element)));
        }
    }
    return array.release();
}

// A new list of new copies: a record's Clone, a deep copy of a JsonObject (an empty object for a
// null one). A null record stays null.
template <class T>
Array<T*> CloneAll(const Array<T*>& list)
{
    Array<T*> copies;
    copies.Reserve(list.Count());
    for (const T* element : list) {
        if constexpr (std::same_as<T, JsonObject>) {
            copies.Add(new JsonObject(element));
        } else {
            copies.Add(element == nullptr ? nullptr : element->Clone());
        }
    }
    return copies;
}

// The JSON text of an object parameter; "null" for none.
template <std::derived_from<JsonObjectSerializable> T>
String JsonWriteOrNull(const T* object)
{
    return JsonTextOf(object);
}

// The JSON text of a list parameter: "[", the elements joined by ",", "]". Strings are quoted,
// bytes are numbers, pointers are written as JsonWriteOrNull, records held by value as their JSON
// text.
template <class Element>
String JsonWriteList(const Array<Element>& list)
{
    String text(u"[");
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (i > 0) {
            text += String(u",");
        }
        const Element& element = list[i];
        if constexpr (std::same_as<Element, String>) {
            text += JsonQuote(element);
        } else if constexpr (std::same_as<Element, uint8_t>) {
            text += JsonText(static_cast<int>(element));
        } else if constexpr (std::is_pointer_v<Element>) {
            text += JsonWriteOrNull(element);
        } else {
            static_assert(std::derived_from<Element, JsonObjectSerializable>, "a list of records, texts or bytes");
            text += element.ToJsonString();
        }
    }
    return text + u"]";
}

} // namespace NexluminaBootStrapper
