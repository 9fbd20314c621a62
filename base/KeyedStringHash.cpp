/*
 * Hashes strings and byte sequences with SipHash-2-4. Both SipHash24 overloads share one template,
 * which packs the units into 64-bit words, absorbs them in order and finishes once. The two keyed
 * hashers run it under a random key that lives as long as the process, so their values differ
 * between runs and must not be stored.
 */
#include "base/KeyedStringHash.h"

#include <bit>
#include <cstddef>
#include <random>

namespace NexluminaBootStrapper {
namespace {

class SipState {
public:
    explicit SipState(const SipHashKey& key)
        : v0_(key[0] ^ 0x736f6d6570736575), v1_(key[1] ^ 0x646f72616e646f6d), v2_(key[0] ^ 0x6c7967656e657261),
          v3_(key[1] ^ 0x7465646279746573)
    {
    }

    void Absorb(uint64_t word)
    {
        v3_ ^= word;
        Rounds(2);
        v0_ ^= word;
    }

    // Changes the state, so it is called once, after the last Absorb.
    uint64_t Finish()
    {
        v2_ ^= 0xff;
        Rounds(4);
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

private:
    void Rounds(int count)
    {
        for (int round = 0; round < count; ++round) {
            v0_ += v1_;
            v1_ = std::rotl(v1_, 13);
            v1_ ^= v0_;
            v0_ = std::rotl(v0_, 32);
            v2_ += v3_;
            v3_ = std::rotl(v3_, 16);
            v3_ ^= v2_;
            v0_ += v3_;
            v3_ = std::rotl(v3_, 21);
            v3_ ^= v0_;
            v2_ += v1_;
            v1_ = std::rotl(v1_, 17);
            v1_ ^= v2_;
            v2_ = std::rotl(v2_, 32);
        }
    }

    uint64_t v0_;
    uint64_t v1_;
    uint64_t v2_;
    uint64_t v3_;
};

// The message as 64-bit little-endian words, whole or in parts of units: a unit of n bytes is
// those bytes, low first. The last word holds what is left and the message's byte length mod 256.
template <class Unit>
uint64_t SipHashOfUnits(const SipHashKey& key, std::span<const Unit> units)
{
    constexpr int unitBits = 8 * sizeof(Unit);
    constexpr std::size_t perWord = 64 / unitBits;
    SipState state(key);
    uint64_t word = 0;
    std::size_t filled = 0;
    for (const Unit unit : units) {
        // Widened before the shift, since shifting a promoted 32-bit int by 32 or more is
        // undefined.
        word |= uint64_t{unit} << (unitBits * filled);
        if (++filled == perWord) {
            state.Absorb(word);
            word = 0;
            filled = 0;
        }
    }
    // At most 7 bytes are left over, so the top byte is free for the length. Five char16_t units:
    // four fill the first word, the fifth takes bits 0-15 here and the length 10 takes bits 56-63.
    // Empty input still absorbs one word.
    state.Absorb(word | uint64_t{units.size_bytes() & 0xff} << 56);
    return state.Finish();
}

// The key of this process, drawn on first use.
const SipHashKey& ProcessKey()
{
    // Initialised once even when threads race here; a key that changed later would make stored
    // entries unfindable.
    static const SipHashKey key = [] {
        std::random_device source;
        const auto draw = [&source] { return uint64_t{source()} << 32 | source(); };
        return SipHashKey{draw(), draw()};
    }();
    return key;
}

} // namespace

uint64_t SipHash24(const SipHashKey& key, std::span<const uint8_t> bytes)
{
    return SipHashOfUnits(key, bytes);
}

uint64_t SipHash24(const SipHashKey& key, std::span<const char16_t> units)
{
    return SipHashOfUnits(key, units);
}

uint32_t KeyedStringHash(const String& text)
{
    const std::u16string_view view = text.View();
    // Keeps the low 32 bits. Case counts here, although String's comparison ignores it for a-z.
    return static_cast<uint32_t>(SipHash24(ProcessKey(), std::span(view.data(), view.size())));
}

std::size_t KeyedBytesHasher::operator()(std::string_view bytes) const
{
    return static_cast<std::size_t>(
        SipHash24(ProcessKey(), std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
}

} // namespace NexluminaBootStrapper
