#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// Builds payloads of the events server's binary form, little-endian.
class ByteWriter {
public:
    ByteWriter& U8(uint8_t value)
    {
        bytes_.push_back(value);
        return *this;
    }
    ByteWriter& U16(uint16_t value) { return Little(value, 2); }
    ByteWriter& U32(uint32_t value) { return Little(value, 4); }
    ByteWriter& U64(uint64_t value) { return Little(value, 8); }
    // A 1-byte count and the bytes: the name of an object's member.
    ByteWriter& Name(const std::string& name)
    {
        U8(static_cast<uint8_t>(name.size()));
        return Raw(name);
    }
    // A 2-byte count and the bytes: a record's text.
    ByteWriter& Text(const std::string& text)
    {
        U16(static_cast<uint16_t>(text.size()));
        return Raw(text);
    }
    ByteWriter& Raw(const std::string& bytes) { return Append(bytes); }
    ByteWriter& Raw(const std::vector<uint8_t>& bytes) { return Append(bytes); }
    const std::vector<uint8_t>& Get() const { return bytes_; }

private:
    // Byte by byte: GCC 12 at -O2 misjudges the sizes of a range inserted into a short vector.
    template <class Bytes>
    ByteWriter& Append(const Bytes& bytes)
    {
        for (const auto byte : bytes) {
            U8(static_cast<uint8_t>(byte));
        }
        return *this;
    }

    ByteWriter& Little(uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i) {
            bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
        return *this;
    }

    std::vector<uint8_t> bytes_;
};

// Deserializes from a heap block of exactly the payload's size, so that a read past the end
// trips the address sanitizer.
template <class Readable>
bool DeserializeExact(Readable& object, const std::vector<uint8_t>& payload, uint32_t& offset)
{
    const auto block = std::make_unique<uint8_t[]>(payload.size());
    std::copy(payload.begin(), payload.end(), block.get());
    return object.Deserialize(block.get(), static_cast<uint32_t>(payload.size()), offset);
}

} // namespace NexluminaBootStrapper::Testing
