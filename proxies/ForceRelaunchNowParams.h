#pragma once

#include "base/String.h"
#include "json/JsonObjectSerializable.h"

namespace NexluminaBootStrapper {

class JsonObject;

// The params of the forced relaunch's notice that the relaunch is happening now: no fields.
class ForceRelaunchNowParams final : public JsonObjectSerializable {
public:
    ForceRelaunchNowParams() = default;
    ForceRelaunchNowParams(const ForceRelaunchNowParams&) = delete;
    ForceRelaunchNowParams& operator=(const ForceRelaunchNowParams&) = delete;

    String GetTypeName() const override { return String(u"ForceRelaunchNowParams"); }
    // None: a notice has only its text form.
    JsonObject* ToJsonObject() const override { return nullptr; }
    String ToJsonString() const override { return String(u"{}"); }
};

} // namespace NexluminaBootStrapper
