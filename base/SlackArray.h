#pragma once

#include "base/HeapAllocation.h"
#include "base/Relocatable.h"
#include "base/Slack.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace NexluminaBootStrapper {

// A growable sequence whose capacity follows CalculateSlack both ways. Owns its elements and
// moves them as raw bytes.
template <Relocatable T>
class SlackArray {
public:
    SlackArray() = default;
    SlackArray(const SlackArray&) = delete;
    SlackArray& operator=(const SlackArray&) = delete;
    ~SlackArray()
    {
        Destroy(0, count_);
        count_ = capacity_ = 0;
    }

    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    // No bounds test: callers keep the index below Count().
    T& operator[](uint32_t index) { return block_.Get()[index]; }
    const T& operator[](uint32_t index) const { return block_.Get()[index]; }

    uint32_t Add(const T& element)
    {
        const T copy(element);
        const uint32_t index = count_++;
        if (count_ > capacity_) {
            Resize(CalculateSlack(count_, capacity_, sizeof(T)));
        }
        new (block_.Get() + index) T(copy);
        return index;
    }

    // Destroys every element and reallocates the block to exactly `slack` elements.
    void Empty(uint32_t slack)
    {
        Destroy(0, count_);
        count_ = 0;
        if (capacity_ != slack) {
            Resize(slack);
        }
    }

    void RemoveAt(uint32_t index, uint32_t n)
    {
        Destroy(index, index + n);
        std::memmove(static_cast<void*>(block_.Get() + index), static_cast<const void*>(block_.Get() + index + n),
                     std::size_t{count_ - index - n} * sizeof(T));
        count_ -= n;
        const uint32_t wanted = CalculateSlack(count_, capacity_, sizeof(T));
        if (wanted != capacity_) {
            Resize(wanted);
        }
    }

private:
    void Destroy(uint32_t from, uint32_t to)
    {
        for (uint32_t i = from; i < to; ++i) {
            block_.Get()[i].~T();
        }
    }
    void Resize(uint32_t capacity)
    {
        block_.Resize(capacity);
        capacity_ = capacity;
    }

    HeapAllocation<T> block_;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

} // namespace NexluminaBootStrapper
