#pragma once

#include "json/JsonObject.h"
#include "support/ByteWriter.h"

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace NexluminaBootStrapper::Testing {

enum class Input {
    Json,     // a JSON value, read with FromJsonMember into a record filled with other values first
    NoMember, // FromJsonMember(null) on such a record
    Binary,   // read with Deserialize into a default record, from an exactly sized buffer
};

// One hand-made input of a record class and what the record holds afterwards.
struct HandCase {
    const char* what;
    const char* type;
    Input input;
    std::u16string json;
    std::vector<uint8_t> binary;
    bool read;
    uint32_t offset;
    // The members written afterwards, by their exact names, with their JSON text; none means that
    // the record holds its defaults.
    std::vector<std::pair<std::u16string, std::u16string>> members;
    std::vector<std::u16string> nullPointers;
};

inline HandCase FromJson(const char* what, const char* type, std::u16string json,
                         std::vector<std::pair<std::u16string, std::u16string>> members,
                         std::vector<std::u16string> nullPointers = {})
{
    return {what, type, Input::Json, std::move(json), {}, true, 0, std::move(members), std::move(nullPointers)};
}

inline HandCase FromBytes(const char* what, const char* type, const ByteWriter& bytes, bool read, uint32_t offset,
                          std::vector<std::pair<std::u16string, std::u16string>> members)
{
    return {what, type, Input::Binary, {}, bytes.Get(), read, offset, std::move(members), {}};
}

inline ByteWriter Zeros(ByteWriter bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        bytes.U8(0);
    }
    return bytes;
}

// The bytes 0, 1, ... count - 1.
inline ByteWriter Counting(ByteWriter bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        bytes.U8(static_cast<uint8_t>(i));
    }
    return bytes;
}

inline uint64_t Double(double value)
{
    return std::bit_cast<uint64_t>(value);
}

inline const std::u16string emptyUuid = u"{ \"Shard\" : 0 , \"Id\" : \"00000000000000000000000000000000\" }";
inline const std::u16string countingUuid = u"{ \"Shard\" : 3 , \"Id\" : \"000102030405060708090a0b0c0d0e0f\" }";
inline const std::u16string dateZero = u"\"\\/Date(0)\\/\"";

// Each member, found by its exact name, has the given JSON text.
void ExpectMembers(const JsonObject& object, const std::vector<std::pair<std::u16string, std::u16string>>& members);

// Reads every case into its record class and compares what the record writes.
void ExpectReadAsStated(const std::vector<HandCase>& cases);

} // namespace NexluminaBootStrapper::Testing
