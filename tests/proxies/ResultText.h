#pragma once

#include "base/Array.h"
#include "base/Exception.h"
#include "base/String.h"
#include "base/TextConversion.h"
#include "json/DateTime.h"
#include "json/JsonObjectSerializable.h"
#include "json/JsonText.h"
#include "json/Uuid.h"

#include <cstdint>
#include <string>

namespace NexluminaBootStrapper::Testing {

inline std::string NarrowText(const String& text)
{
    return WideToAnsi(text.CStr()).Get();
}

// What a caller saw of a result, as text: the value, or the failure.
inline std::string Describe(bool value)
{
    return value ? "true" : "false";
}
inline std::string Describe(int32_t value)
{
    return std::to_string(value);
}
inline std::string Describe(int64_t value)
{
    return std::to_string(value) + "L";
}
inline std::string Describe(float value)
{
    return NarrowText(JsonText(value));
}
inline std::string Describe(const String& value)
{
    std::string text = "'";
    text += NarrowText(value);
    return text + "'";
}
inline std::string Describe(const DateTime& value)
{
    return "date " + std::to_string(value.GetSeconds());
}
inline std::string Describe(const Uuid& value)
{
    return NarrowText(value.ToString());
}
inline std::string Describe(const JsonObjectSerializable& value)
{
    return NarrowText(value.ToJsonString());
}
template <class T>
std::string Describe(const Array<T>& list);
template <class T>
std::string Describe(const T* value)
{
    return value == nullptr ? "null" : Describe(*value);
}
template <class T>
std::string Describe(const Array<T>& list)
{
    std::string text = "[";
    for (const T& element : list) {
        if (text.size() > 1) {
            text += ',';
        }
        text += Describe(element);
    }
    return text + "]";
}
inline std::string Describe(const MethodCallException& error)
{
    return "error " + std::to_string(error.GetErrorCode()) + " '" + NarrowText(error.Exception::GetMessage()) + "' '" +
           NarrowText(error.GetUrl()) + "'";
}

} // namespace NexluminaBootStrapper::Testing
