#pragma once

#include "base/String.h"
#include "json/JsonMemberList.h"

#include <memory>

namespace NexluminaBootStrapper {

// The arguments of a page's call from the JSON text of their array that the page sends; nothing
// when the text holds no array.
std::unique_ptr<JsonMemberList> PageCallArguments(const String& text);

} // namespace NexluminaBootStrapper
