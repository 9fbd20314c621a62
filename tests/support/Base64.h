#pragma once

#include "support/ByteArrays.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace NexluminaBootStrapper::Testing {

// The bytes in base64 with padding, as the stand-in's control interface takes file bodies.
inline std::string Base64(const Bytes& bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group = (group << 8) | (k < n ? bytes[i + k] : 0);
        }
        for (std::size_t digit = 0; digit < 4; ++digit) {
            text += digit <= n ? alphabet[(group >> (18 - 6 * digit)) & 0x3F] : '=';
        }
    }
    return text;
}

} // namespace NexluminaBootStrapper::Testing
