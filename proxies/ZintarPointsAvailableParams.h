#pragma once

#include "base/String.h"
#include "json/JsonObjectSerializable.h"
#include "json/JsonText.h"

#include <cstdint>

namespace NexluminaBootStrapper {

class JsonObject;

// The params of the points-available notice of UserIdentities: the points the user has.
class ZintarPointsAvailableParams final : public JsonObjectSerializable {
public:
    explicit ZintarPointsAvailableParams(int32_t points = 0) : Points(points) {}
    ZintarPointsAvailableParams(const ZintarPointsAvailableParams&) = delete;
    ZintarPointsAvailableParams& operator=(const ZintarPointsAvailableParams&) = delete;

    String GetTypeName() const override { return String(u"ZintarPointsAvailableParams"); }
    // None: a notice has only its text form.
    JsonObject* ToJsonObject() const override { return nullptr; }
    // {"Points":<the number>}, without blanks.
    String ToJsonString() const override { return String(u"{\"Points\":") + JsonText(Points) + u"}"; }

    int32_t Points;
};

} // namespace NexluminaBootStrapper
