#pragma once

#include "base/String.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace NexluminaBootStrapper {

// The two 64-bit halves of a SipHash key: its 16 bytes read as two little-endian words.
using SipHashKey = std::array<uint64_t, 2>;

// SipHash-2-4 of the bytes under the key.
uint64_t SipHash24(const SipHashKey& key, std::span<const uint8_t> bytes);
// SipHash-2-4 of the units as the bytes they are in memory on a little-endian machine: each unit's
// low byte, then its high byte.
uint64_t SipHash24(const SipHashKey& key, std::span<const char16_t> units);

// The hash of the keys that come from outside (a downloaded table's names): SipHash-2-4 of the
// UTF-16 units under a key drawn at random once per process, so nobody can choose names that share
// a bucket. Letter case is kept, as in StringHash.
uint32_t KeyedStringHash(const String& text);

// The hashed map's hasher of keys that come from outside. Every map of a process hashes alike, so a
// copied map's buckets stay valid.
struct KeyedStringHasher {
    uint32_t operator()(const String& key) const { return KeyedStringHash(key); }
};

// The same keyed hash for the standard containers' keys of bytes that come from outside (the names
// of an object that a page sends).
struct KeyedBytesHasher {
    std::size_t operator()(std::string_view bytes) const;
};

} // namespace NexluminaBootStrapper
