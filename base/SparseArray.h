#pragma once

#include "base/BitArray.h"
#include "base/Exception.h"
#include "base/Relocatable.h"
#include "base/SlackArray.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace NexluminaBootStrapper {

// Elements in slots that keep their index for life. A removed element's slot joins a free list,
// whose links live in the first 32-bit word of each free slot, and is reused first. Slots grow by
// the slack rule and move as raw bytes, so elements must be Relocatable.
template <Relocatable T>
class SparseArray {
    struct Slot {
        alignas(T) std::byte bytes[std::max(sizeof(T), sizeof(int32_t))];
    };

    using SlotArray = SlackArray<Slot>;

public:
    template <bool Const>
    class BasicIterator {
        using Array = std::conditional_t<Const, const SparseArray, SparseArray>;

    public:
        explicit BasicIterator(Array& array) : array_(&array), cursor_(array.allocated_) {}

        auto& operator*() const { return (*array_)[cursor_.Index()]; }
        int32_t Id() const { return cursor_.Index(); }
        BasicIterator& operator++()
        {
            cursor_.Advance();
            return *this;
        }
        bool operator==(std::default_sentinel_t) const { return !cursor_.IsValid(); }

    private:
        Array* array_;
        BitArray::SetBitCursor cursor_;
    };

    SparseArray() = default;
    SparseArray(const SparseArray& other) : SparseArray() { CopyFrom(other); }
    SparseArray& operator=(const SparseArray& other)
    {
        if (this != &other) {
            Empty(0);
            CopyFrom(other);
        }
        return *this;
    }
    ~SparseArray() { Empty(0); }

    // Elements in use, free slots not counted.
    int32_t Count() const { return SlotCount() - freeCount_; }
    int32_t SlotCount() const { return allocated_.Count(); }
    bool IsAllocated(int32_t id) const { return id >= 0 && id < SlotCount() && allocated_.Get(id); }
    bool FlagsOnHeap() const { return allocated_.IsOnHeap(); }

    // No test: callers pass the id of an element in use.
    T& operator[](int32_t id) { return *std::launder(reinterpret_cast<T*>(slots_[Index(id)].bytes)); }
    const T& operator[](int32_t id) const
    {
        return *std::launder(reinterpret_cast<const T*>(slots_[Index(id)].bytes));
    }

    // Takes the first free slot, else appends one; returns the element's id. The element is
    // taken by value, so one that lives in this array is copied before the slots move.
    int32_t Add(T element)
    {
        const int32_t id = TakeSlot();
        try {
            new (slots_[Index(id)].bytes) T(std::move(element));
        } catch (...) {
            ReleaseSlot(id);
            throw;
        }
        return id;
    }

    void RemoveAt(int32_t id)
    {
        if (!IsAllocated(id)) {
            throw OutOfRangeException();
        }
        (*this)[id].~T();
        ReleaseSlot(id);
    }

    // Destroys every element and leaves room for exactly `slack` slots.
    void Empty(uint32_t slack)
    {
        for (BitArray::SetBitCursor cursor(allocated_); cursor.IsValid(); cursor.Advance()) {
            (*this)[cursor.Index()].~T();
        }
        slots_.Empty(slack);
        allocated_.Empty(static_cast<int32_t>(slack));
        firstFree_ = -1;
        freeCount_ = 0;
    }

    BasicIterator<false> begin() { return BasicIterator<false>(*this); }
    BasicIterator<true> begin() const { return BasicIterator<true>(*this); }
    std::default_sentinel_t end() const { return {}; }

private:
    static uint32_t Index(int32_t id) { return static_cast<uint32_t>(id); }

    int32_t NextFree(int32_t id) const
    {
        int32_t next = 0;
        std::memcpy(&next, slots_[Index(id)].bytes, sizeof next);
        return next;
    }
    void SetNextFree(int32_t id, int32_t next) { std::memcpy(slots_[Index(id)].bytes, &next, sizeof next); }

    int32_t TakeSlot()
    {
        if (freeCount_ > 0) {
            const int32_t id = firstFree_;
            firstFree_ = NextFree(id);
            --freeCount_;
            allocated_.Set(id, true);
            return id;
        }
        slots_.Add(Slot{});
        return allocated_.Add(true);
    }

    void ReleaseSlot(int32_t id)
    {
        SetNextFree(id, firstFree_);
        firstFree_ = id;
        ++freeCount_;
        allocated_.Set(id, false);
    }

    // Same slots, same free list; each element copy-constructed. A copy that throws leaves this
    // array empty.
    void CopyFrom(const SparseArray& other)
    {
        try {
            for (int32_t id = 0; id < other.SlotCount(); ++id) {
                slots_.Add(Slot{});
                if (other.IsAllocated(id)) {
                    new (slots_[Index(id)].bytes) T(other[id]);
                    allocated_.Add(true);
                } else {
                    SetNextFree(id, other.NextFree(id));
                    allocated_.Add(false);
                }
            }
        } catch (...) {
            Empty(0);
            throw;
        }
        firstFree_ = other.firstFree_;
        freeCount_ = other.freeCount_;
    }

    SlotArray slots_;
    BitArray allocated_;
    int32_t firstFree_ = -1;
    int32_t freeCount_ = 0;
};

} // namespace NexluminaBootStrapper
