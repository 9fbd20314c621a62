#include "records/RecordBinaryReader.h"

namespace NexluminaBootStrapper {

namespace {

// Records write their texts with a 2-byte count.
constexpr uint32_t textCountWidth = 2;

} // namespace

bool ReadBinaryField(String& field, const uint8_t* payload, uint32_t size, uint32_t& offset)
{
    return BinaryReadString(field, payload, size, offset, textCountWidth);
}

bool ReadBinaryField(int32_t& field, const uint8_t* payload, uint32_t size, uint32_t& offset)
{
    return BinaryReadInt32(field, payload, size, offset);
}

bool ReadBinaryField(bool& field, const uint8_t* payload, uint32_t size, uint32_t& offset)
{
    return BinaryReadBool(field, payload, size, offset);
}

bool ReadBinaryField(float& field, const uint8_t* payload, uint32_t size, uint32_t& offset)
{
    return BinaryReadFloat(field, payload, size, offset);
}

bool ReadBinaryField(int64_t& field, const uint8_t* payload, uint32_t size, uint32_t& offset)
{
    return BinaryReadInt64(field, payload, size, offset);
}

bool ReadBinaryField(Uuid& field, const uint8_t* payload, uint32_t size, uint32_t& offset)
{
    return field.Deserialize(payload, size, offset);
}

bool ReadBinaryField(DateTime& field, const uint8_t* payload, uint32_t size, uint32_t& offset)
{
    return field.Deserialize(payload, size, offset);
}

} // namespace NexluminaBootStrapper
