#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "json/DateTime.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonObject.h"

#include <concepts>
#include <cstdint>

namespace NexluminaBootStrapper {

// The readers of one named JSON value into a typed result, as the web-object proxies read the
// "Result" of a reply. They never fail: a value of another kind reads as no object, an empty list
// or the type's default. A null member reads the same way.

// A new T made from the member when its value is an object; otherwise null. The caller owns it.
template <class T>
    requires std::constructible_from<T, const JsonMember*>
T* JsonReadObject(const JsonMember* member)
{
    if (member == nullptr || member->GetValue().GetObject() == nullptr) {
        return nullptr;
    }
    return new T(member);
}

// One new T per array item, an item that is not an object giving defaults. An object that has a
// member "saveDataHugeStringPacket" reads as a list of that one object; any other value gives an
// empty list. The caller owns the elements (see DeleteAll).
template <class T>
    requires std::constructible_from<T, const JsonMember*> && std::constructible_from<T, const JsonObject*>
Array<T*> JsonReadList(const JsonMember* member)
{
    Array<T*> list;
    if (member == nullptr) {
        return list;
    }
    if (const JsonObject* object = member->GetValue().GetObject()) {
        if (object->FindMember(String(u"saveDataHugeStringPacket")) != nullptr) {
            list.Add(new T(object));
        }
        return list;
    }
    if (const JsonMemberList* items = member->GetValue().GetArray()) {
        list.Reserve(items->Count());
        for (const JsonMember* item : *items) {
            list.Add(new T(item));
        }
    }
    return list;
}

// One element per array item: a string or "", an integer or 0, or a record held by value made
// from the item. Anything but an array gives an empty list.
template <class T>
    requires std::same_as<T, String> || std::same_as<T, int32_t> || std::constructible_from<T, const JsonMember*>
Array<T> JsonReadValueList(const JsonMember* member)
{
    Array<T> list;
    const JsonMemberList* items = member == nullptr ? nullptr : member->GetValue().GetArray();
    if (items == nullptr) {
        return list;
    }
    list.Reserve(items->Count());
    for (const JsonMember* item : *items) {
        if constexpr (std::same_as<T, String>) {
            list.Add(item->GetValue().GetString());
        } else if constexpr (std::same_as<T, int32_t>) {
            list.Add(item->GetValue().GetInt());
        } else {
            list.Add(T(item));
        }
    }
    return list;
}

template <class T>
concept JsonScalar = std::same_as<T, bool> || std::same_as<T, String> || std::same_as<T, int32_t> ||
                     std::same_as<T, float> || std::same_as<T, DateTime> || std::same_as<T, int64_t>;

// The member's value through the getter of T; a float also takes an integer.
template <JsonScalar T>
T JsonRead(const JsonMember* member)
{
    if (member == nullptr) {
        return T{};
    }
    const JsonValue& value = member->GetValue();
    if constexpr (std::same_as<T, bool>) {
        return value.GetBool();
    } else if constexpr (std::same_as<T, String>) {
        return value.GetString();
    } else if constexpr (std::same_as<T, int32_t>) {
        return value.GetInt();
    } else if constexpr (std::same_as<T, float>) {
        return static_cast<float>(value.GetDouble());
    } else if constexpr (std::same_as<T, DateTime>) {
        return value.GetDateTime();
    } else {
        return value.GetInt64();
    }
}

// Deletes every element and empties the list, which stays usable.
template <class T>
void DeleteAll(Array<T*>& list)
{
    for (T* element : list) {
        delete element;
    }
    list.Clear();
}

} // namespace NexluminaBootStrapper
