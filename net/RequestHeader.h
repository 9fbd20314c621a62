#pragma once

#include "base/Array.h"
#include "base/Relocatable.h"
#include "base/String.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// One name/value pair of a request; the clients send the pairs as the URL's query text.
struct RequestHeader {
    String name;
    String value;
};

template <>
inline constexpr bool IsRelocatable<RequestHeader> = true;

// The pairs of a request in insertion order; a name may occur more than once.
class RequestHeaderList {
public:
    void Add(const String& name, const String& value);
    void AddInt(const String& name, int32_t value);
    // Removes the first pair of that name (ignoring case), if there is one.
    void Remove(const String& name);

    uint32_t Count() const { return pairs_.Count(); }
    bool IsEmpty() const { return pairs_.IsEmpty(); }
    const RequestHeader& At(uint32_t index) const { return pairs_.At(index); }
    const RequestHeader* begin() const { return pairs_.begin(); }
    const RequestHeader* end() const { return pairs_.end(); }

private:
    Array<RequestHeader> pairs_;
};

} // namespace NexluminaBootStrapper
