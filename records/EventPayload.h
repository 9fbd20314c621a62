#pragma once

#include "base/String.h"
#include "json/JsonObject.h"
#include "records/RecordClass.h"

#include <cstdint>
#include <span>

namespace NexluminaBootStrapper {

// Reads one record of class Event from the events server's binary form at the offset of a
// payload of the given length and gives its JSON form, owned by the caller. On failure out is left
// as it was; the offset stays where the read stopped.
template <RecordClass Event>
bool DecodeEvent(JsonObject*& out, const uint8_t* bytes, uint32_t length, uint32_t& offset)
{
    Event record;
    if (!record.Deserialize(bytes, length, offset)) {
        return false;
    }
    out = record.ToJsonObject();
    return true;
}

using EventDecoder = bool (*)(JsonObject*& out, const uint8_t* bytes, uint32_t length, uint32_t& offset);

// An event of the platform: its name, which is also its record's class name, and its decoder.
struct EventName {
    const char16_t* name;
    EventDecoder decode;
};

// Every event in lookup order; generated from the schema.
std::span<const EventName> EventNames();

// Decodes the record of the named event (names match ignoring case) at the offset, which it
// advances past the record. A name that is no event's reads nothing, sets out to null, leaves the
// offset as it was and returns true; false means the record could not be read, and out is left
// as it was.
bool ParseEventPayload(JsonObject*& out, const String& name, const uint8_t* bytes, uint32_t length, uint32_t& offset);

} // namespace NexluminaBootStrapper
