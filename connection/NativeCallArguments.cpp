#include "connection/NativeCallArguments.h"

#include "base/DebugLog.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"

namespace NexluminaBootStrapper {

NativeCallArguments::NativeCallArguments(const JsonMemberList* arguments, const char* function)
    : arguments_(arguments), function_(function)
{
}

uint32_t NativeCallArguments::Count() const
{
    return arguments_ != nullptr ? arguments_->Count() : 0;
}

bool NativeCallArguments::Require(uint32_t count) const
{
    if (Count() >= count) {
        return true;
    }
    DebugLog("Overlay: the page called %s with %u arguments of %u; ignored", function_, Count(), count);
    return false;
}

bool NativeCallArguments::GetBool(uint32_t index) const
{
    const JsonValue* value = Typed(index, JsonTypeBoolean, "a boolean");
    return value != nullptr && value->GetBool();
}

String NativeCallArguments::GetText(uint32_t index) const
{
    const JsonValue* value = Typed(index, JsonTypeString, "a text");
    return value != nullptr ? value->GetString() : String();
}

const JsonValue* NativeCallArguments::Typed(uint32_t index, JsonValueType type, const char* typeName) const
{
    const JsonMember* member = index < Count() ? arguments_->At(index) : nullptr;
    if (member == nullptr || member->GetValue().GetType() != type) {
        DebugLog("Overlay: argument %u of the page's %s call is not %s; the default is taken", index, function_,
                 typeName);
        return nullptr;
    }
    return &member->GetValue();
}

} // namespace NexluminaBootStrapper
