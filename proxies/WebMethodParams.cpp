#include "proxies/WebMethodParams.h"

#include "json/JsonMember.h"
#include "json/JsonObject.h"

#include <memory>

namespace NexluminaBootStrapper {

void AddSecretText(SecretTexts& secrets, const JsonObjectSerializable* record)
{
    const std::unique_ptr<JsonObject> object(record == nullptr ? nullptr : record->ToJsonObject());
    if (object == nullptr) {
        return;
    }
    for (const JsonMember* member : object->Members()) {
        if (member->GetValue().GetType() == JsonTypeString) {
            secrets.Add(member->GetValue().GetString());
        }
    }
}

} // namespace NexluminaBootStrapper
