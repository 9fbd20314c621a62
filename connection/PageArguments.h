#pragma once

#include "base/String.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"

#include <memory>

namespace NexluminaBootStrapper {

// The argument list of a call into a page: one unnamed member per value, in order. The list takes
// over objects and lists passed as pointers.
template <class... Values>
std::unique_ptr<JsonMemberList> PageArguments(const Values&... values)
{
    auto list = std::make_unique<JsonMemberList>();
    (list->Add(new JsonMember(String(), values)), ...);
    return list;
}

} // namespace NexluminaBootStrapper
