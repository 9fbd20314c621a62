#pragma once

#include "base/String.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// The MD5 digest of a byte stream fed in pieces.
class Md5 {
public:
    Md5() { Init(); }

    void Init();
    void Update(const uint8_t* bytes, uint32_t n);
    // Pads and stores the digest; later calls change nothing.
    void Final();
    // 32 lower-case hexadecimal digits, or empty before Final.
    String ToHexString() const;

private:
    void Transform(const uint8_t* block);

    bool finished_ = false;
    uint8_t buffer_[64] = {};
    uint32_t bitCount_[2] = {}; // low word first
    uint32_t state_[4] = {};
    uint8_t digest_[16] = {};
};

} // namespace NexluminaBootStrapper
