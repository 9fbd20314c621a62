#include "records/EventPayload.h"

namespace NexluminaBootStrapper {

bool ParseEventPayload(JsonObject*& out, const String& name, const uint8_t* bytes, uint32_t length, uint32_t& offset)
{
    for (const EventName& event : EventNames()) {
        if (name == String(event.name)) {
            return event.decode(out, bytes, length, offset);
        }
    }
    out = nullptr;
    return true;
}

} // namespace NexluminaBootStrapper
