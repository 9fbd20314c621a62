#include "webui/PageCallArguments.h"

#include "json/JsonMember.h"
#include "json/JsonObject.h"

namespace NexluminaBootStrapper {

std::unique_ptr<JsonMemberList> PageCallArguments(const String& text)
{
    // Braced, the text parses as an object whose first member is the array.
    const JsonObject parsed(String(u"{") + text + u"}");
    const JsonMemberList* arguments = parsed.Members().Count() > 0 ? parsed.Members().At(0)->GetValue().GetArray() : nullptr;
    return arguments != nullptr ? std::make_unique<JsonMemberList>(*arguments) : nullptr;
}

} // namespace NexluminaBootStrapper
