#pragma once

#include "json/JsonObject.h"
#include "json/JsonObjectSerializable.h"
#include "json/Uuid.h"

#include <concepts>

namespace NexluminaBootStrapper {

class JsonMember;

// A record class of the pattern: a generated record, or a hand-written class of the same shape.
// JsonObject and Uuid share the base but are field kinds of their own.
template <class T>
concept RecordClass = std::derived_from<T, JsonObjectSerializable> && !std::same_as<T, JsonObject> &&
                      !std::same_as<T, Uuid> && requires(T& record, const JsonObject* object, const JsonMember* member) {
                          record.Reset();
                          record.FromJsonObject(object);
                          record.FromJsonMember(member);
                      };

// What a record's pointer fields and pointer lists own: JSON objects, and records whose Clone is a
// new record on the heap.
template <class T>
concept OwnedFieldObject = std::same_as<T, JsonObject> || (RecordClass<T> && requires(const T& record) {
                               { record.Clone() } -> std::same_as<T*>;
                           });

} // namespace NexluminaBootStrapper
