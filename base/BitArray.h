#pragma once

#include "base/HeapAllocation.h"

#include <array>
#include <cstdint>

namespace NexluminaBootStrapper {

// A growable run of bits: up to 128 in inline words, more in a heap block. Bit i lives in word
// i / 32 at position i mod 32, least significant first.
class BitArray {
public:
    class SetBitCursor;

    BitArray() = default;
    BitArray(const BitArray&) = delete;
    BitArray& operator=(const BitArray&) = delete;

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    bool IsOnHeap() const { return heap_.Get() != nullptr; }

    // Appends one bit and returns its index.
    int32_t Add(bool value);
    // No bounds test: callers keep the index below Count().
    bool Get(int32_t index) const { return (Words()[index / 32] & Mask(index)) != 0; }
    void Set(int32_t index, bool value);
    // Drops every bit and leaves storage for exactly `slackBits` bits, all clear.
    void Empty(int32_t slackBits);

private:
    static uint32_t Mask(int32_t index) { return uint32_t{1} << (index % 32); }
    uint32_t* Words() { return IsOnHeap() ? heap_.Get() : inline_.data(); }
    const uint32_t* Words() const { return IsOnHeap() ? heap_.Get() : inline_.data(); }
    void ResizeWords(int32_t words);

    std::array<uint32_t, 4> inline_{};
    HeapAllocation<uint32_t> heap_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// Walks the set bits in increasing index order, a word at a time. Valid while Index() is below
// the bit count; the bits must not change while it walks.
class BitArray::SetBitCursor {
public:
    explicit SetBitCursor(const BitArray& bits);

    bool IsValid() const { return index_ < bits_->count_; }
    int32_t Index() const { return index_; }
    void Advance();

private:
    void FindNext();

    const BitArray* bits_;
    int32_t wordIndex_ = 0;
    uint32_t bitMask_ = 0;
    uint32_t unvisitedMask_ = ~uint32_t{0};
    int32_t index_ = 0;
    int32_t baseIndex_ = 0;
};

} // namespace NexluminaBootStrapper
