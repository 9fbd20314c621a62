#pragma once

#include "base/String.h"
#include "json/JsonValue.h"

#include <cstdint>

namespace NexluminaBootStrapper {

class JsonMemberList;

// The arguments of a page's call to a native function, read by position. What a page sends is
// outside input: a call with fewer arguments than its function needs is refused, and an argument
// of another type reads as that type's default; both leave a log line that names the function and
// the position, never a value (values may be sign-in secrets).
class NativeCallArguments {
public:
    // The list may be null (the page sent none); it must outlive this reader.
    NativeCallArguments(const JsonMemberList* arguments, const char* function);

    uint32_t Count() const;
    // False, with a log line, when fewer than count arguments came.
    bool Require(uint32_t count) const;
    bool GetBool(uint32_t index) const;
    String GetText(uint32_t index) const;

private:
    // The argument when it has the type; null, with a log line, otherwise.
    const JsonValue* Typed(uint32_t index, JsonValueType type, const char* typeName) const;

    const JsonMemberList* arguments_;
    const char* function_;
};

} // namespace NexluminaBootStrapper
