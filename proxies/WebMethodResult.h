#pragma once

#include "base/Array.h"
#include "json/JsonMember.h"
#include "json/JsonReaders.h"
#include "net/WebMethodCall.h"

#include <concepts>
#include <memory>
#include <type_traits>

namespace NexluminaBootStrapper {

// One result kind of the web methods: how "Result" is read into it, the success callback that
// receives it, and how a result handed to that callback is released when it returns. A kind
// without a specialisation has no result handler and does not compile.
template <class T>
struct WebMethodResult;

// Handed over by value: numbers, texts, dates, and Uuids and records made from "Result" (their
// empty or reset value when it holds no object).
template <class T>
concept WebMethodValueResult =
    JsonScalar<T> || (std::is_class_v<T> && std::constructible_from<T, const JsonMember*>);

template <WebMethodValueResult T>
struct WebMethodResult<T> {
    using Success = void (*)(T value, void* userData);

    static T Read(const JsonMember* result)
    {
        if constexpr (JsonScalar<T>) {
            return JsonRead<T>(result);
        } else {
            return T(result);
        }
    }

    static void Hand(Success onSuccess, const JsonMember* result, void* userData)
    {
        onSuccess(Read(result), userData);
    }
};

// A new record or JsonObject, or null when "Result" holds no object; deleted after the callback.
template <class T>
    requires std::constructible_from<T, const JsonMember*>
struct WebMethodResult<T*> {
    using Success = void (*)(T* value, void* userData);

    static T* Read(const JsonMember* result) { return JsonReadObject<T>(result); }

    static void Hand(Success onSuccess, const JsonMember* result, void* userData)
    {
        const std::unique_ptr<T> value(Read(result));
        onSuccess(value.get(), userData);
    }
};

// New records or JsonObjects in a list that the callback borrows; every element is deleted after
// the callback.
template <class T>
struct WebMethodResult<Array<T*>> {
    using Success = void (*)(Array<T*>* list, void* userData);

    static Array<T*> Read(const JsonMember* result) { return JsonReadList<T>(result); }

    static void Hand(Success onSuccess, const JsonMember* result, void* userData)
    {
        struct Owned {
            Array<T*> list;
            ~Owned() { DeleteAll(list); }
        } owned{Read(result)};
        onSuccess(&owned.list, userData);
    }
};

// Texts, integers or records held in a list that the callback borrows.
template <class T>
    requires(!std::is_pointer_v<T>)
struct WebMethodResult<Array<T>> {
    using Success = void (*)(Array<T>* list, void* userData);

    static Array<T> Read(const JsonMember* result) { return JsonReadValueList<T>(result); }

    static void Hand(Success onSuccess, const JsonMember* result, void* userData)
    {
        Array<T> list = Read(result);
        onSuccess(&list, userData);
    }
};

// Methods without a result; their calls complete through WebMethodVoidResultHandler.
template <>
struct WebMethodResult<void> {
    using Success = WebMethodVoidSuccess;
};

} // namespace NexluminaBootStrapper
