/*
 * Stores bits in words that sit inline or on the heap, and finds the set ones by counting trailing
 * zeros. Every change of size goes through ResizeWords, which moves the words between the two
 * places and sets the capacity. The cursor keeps a mask of the bits not yet visited in its current
 * word, so Advance drops one bit and FindNext looks for the next.
 */
#include "base/BitArray.h"

#include "base/Slack.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace NexluminaBootStrapper {

namespace {

constexpr int32_t InlineWords = 4;

int32_t WordsFor(int32_t bits)
{
    return (bits + 31) / 32;
}

} // namespace

int32_t BitArray::Add(bool value)
{
    const int32_t index = count_++;
    if (count_ > capacity_) {
        // With 128 bits held inline, the next needs 5 words and moves them to the heap.
        const int32_t needed = WordsFor(count_);
        const int32_t current = capacity_ / 32;
        ResizeWords(needed <= InlineWords
                        ? InlineWords
                        : static_cast<int32_t>(CalculateSlack(static_cast<uint32_t>(needed),
                                                              static_cast<uint32_t>(current), sizeof(uint32_t))));
    }
    Set(index, value);
    return index;
}

void BitArray::Set(int32_t index, bool value)
{
    uint32_t& word = Words()[index / 32];
    word = value ? word | Mask(index) : word & ~Mask(index);
}

void BitArray::Empty(int32_t slackBits)
{
    count_ = 0;
    const int32_t words = WordsFor(slackBits);
    // Zero bits keep no capacity; 1 to 128 get the four inline words.
    ResizeWords(words == 0 || words > InlineWords ? words : InlineWords);
    std::fill_n(Words(), capacity_ / 32, 0u);
}

// Up to the inline word count the bits live inline; beyond it, in a heap block. Words that
// become part of the storage start clear.
void BitArray::ResizeWords(int32_t words)
{
    const int32_t oldWords = capacity_ / 32;
    if (words <= InlineWords) {
        if (IsOnHeap()) {
            std::memcpy(inline_.data(), heap_.Get(), InlineWords * sizeof(uint32_t));
            heap_.Resize(0);
        }
        if (words > oldWords) {
            std::fill(inline_.begin() + oldWords, inline_.end(), 0u);
        }
    } else {
        // Asked before Resize, since afterwards the heap pointer no longer tells where the bits
        // were.
        const bool wasInline = !IsOnHeap();
        heap_.Resize(static_cast<uint32_t>(words));
        if (wasInline) {
            std::memcpy(heap_.Get(), inline_.data(), InlineWords * sizeof(uint32_t));
        }
        // From capacity 0 nothing is kept, so the inline words just copied are cleared as well.
        const int32_t kept = std::min(oldWords, words);
        std::fill(heap_.Get() + kept, heap_.Get() + words, 0u);
    }
    capacity_ = words * 32;
}

BitArray::SetBitCursor::SetBitCursor(const BitArray& bits) : bits_(&bits)
{
    FindNext();
}

void BitArray::SetBitCursor::Advance()
{
    unvisitedMask_ &= ~bitMask_;
    FindNext();
}

void BitArray::SetBitCursor::FindNext()
{
    const uint32_t* words = bits_->Words();
    // An empty array gives 0 here, as -1 / 32 truncates, and any index found is still not below
    // its count.
    const int32_t lastWord = (bits_->count_ - 1) / 32;
    uint32_t remaining = words[wordIndex_] & unvisitedMask_;
    while (remaining == 0) {
        ++wordIndex_;
        if (wordIndex_ > lastWord) {
            index_ = bits_->count_;
            return;
        }
        unvisitedMask_ = ~uint32_t{0};
        baseIndex_ = wordIndex_ * 32;
        remaining = words[wordIndex_];
    }
    const int bit = std::countr_zero(remaining);
    bitMask_ = uint32_t{1} << bit;
    index_ = baseIndex_ + bit;
}

} // namespace NexluminaBootStrapper
