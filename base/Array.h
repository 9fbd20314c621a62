#pragma once

#include "base/Exception.h"
#include "base/Relocatable.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace NexluminaBootStrapper {

// The growable array: one C-heap block whose capacity doubles, elements copy-constructed into
// it and moved as raw bytes when it grows. Every index is checked. Arrays of pointers do not own
// what they point to. A size beyond what the 32-bit count or the heap can hold throws Exception
// before anything changes.
template <Relocatable T>
class Array {
public:
    static constexpr uint32_t npos = 0xFFFFFFFF;
    // The most elements a block may hold: as many as the count can say, and no more bytes than
    // the heap can address.
    static constexpr uint64_t MaxCount =
        std::min<uint64_t>(0xFFFFFFFF, static_cast<uint64_t>(PTRDIFF_MAX) / sizeof(T));

    Array() = default;
    Array(const Array& other)
    {
        Reallocate(other.capacity_);
        CopyIn(other);
    }
    Array(Array&& other) noexcept : data_(other.data_), count_(other.count_), capacity_(other.capacity_)
    {
        other.data_ = nullptr;
        other.count_ = other.capacity_ = 0;
    }
    ~Array()
    {
        Clear();
        std::free(static_cast<void*>(data_));
    }

    Array& operator=(const Array& other)
    {
        if (this == &other) {
            return *this;
        }
        Clear();
        if (other.count_ > 0) {
            Reserve(other.count_);
            CopyIn(other);
        }
        return *this;
    }
    void Add(const T& element)
    {
        if (capacity_ <= count_) {
            // The element may live in this block, which growth moves.
            const std::less<const T*> before;
            const bool own = data_ != nullptr && !before(&element, data_) && before(&element, data_ + count_);
            const std::size_t index = own ? static_cast<std::size_t>(&element - data_) : 0;
            Grow(uint64_t{count_} + 1);
            new (data_ + count_) T(own ? data_[index] : element);
        } else {
            new (data_ + count_) T(element);
        }
        ++count_;
    }

    void Reserve(uint32_t n)
    {
        if (capacity_ < n) {
            CheckCount(n);
            Reallocate(n);
        }
    }

    void Clear()
    {
        DestroyRange(0, count_);
        count_ = 0;
    }

    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    bool IsEmpty() const { return count_ == 0; }
    T* Data() { return data_; }
    const T* Data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }

    T& At(uint32_t index)
    {
        CheckIndex(index);
        return data_[index];
    }
    const T& At(uint32_t index) const
    {
        CheckIndex(index);
        return data_[index];
    }
    T& operator[](uint32_t index) { return At(index); }
    const T& operator[](uint32_t index) const { return At(index); }

    void RemoveAt(uint32_t index) { Remove(index, 1); }

    // n = npos removes to the end.
    void Remove(uint32_t index, uint32_t n)
    {
        if (n == npos && index <= count_) {
            n = count_ - index;
        }
        if (index >= count_ || n > count_ - index) {
            throw OutOfRangeException();
        }
        DestroyRange(index, index + n);
        if (count_ > index + n) {
            std::memmove(static_cast<void*>(data_ + index), static_cast<const void*>(data_ + index + n),
                         std::size_t{count_ - index - n} * sizeof(T));
        }
        count_ -= n;
    }

    uint32_t IndexOf(const T& value, uint32_t start) const
    {
        for (uint32_t i = start; i < count_; ++i) {
            if (data_[i] == value) {
                return i;
            }
        }
        return npos;
    }

    void RemoveLast()
    {
        if (count_ == 0) {
            throw OutOfRangeException(String(u"The array is empty."));
        }
        --count_;
        data_[count_].~T();
    }

    uint32_t Insert(uint32_t index, uint32_t n, const uint8_t* bytes)
        requires std::same_as<T, uint8_t>
    {
        if (bytes == nullptr) {
            throw InvalidArgumentException(String(u"The given data is NULL."));
        }
        OpenGap(index, n);
        if (n > 0) {
            std::memcpy(data_ + index, bytes, n);
        }
        return index;
    }

    // n = npos copies the source from sourceStart to its end. The source range is checked before
    // anything changes.
    uint32_t Insert(uint32_t index, const Array& source, uint32_t sourceStart, uint32_t n)
        requires std::same_as<T, uint8_t>
    {
        if (&source == this) {
            const Array copy(source);
            return Insert(index, copy, sourceStart, n);
        }
        if (sourceStart > source.count_) {
            throw OutOfRangeException();
        }
        if (n == npos) {
            n = source.count_ - sourceStart;
        }
        if (n > source.count_ - sourceStart) {
            throw OutOfRangeException();
        }
        OpenGap(index, n);
        if (n > 0) {
            std::memcpy(data_ + index, source.data_ + sourceStart, n);
        }
        return index;
    }

    void SetCount(uint32_t n, uint8_t fill)
        requires std::same_as<T, uint8_t>
    {
        if (n > count_) {
            Reserve(n);
            std::memset(data_ + count_, fill, n - count_);
        }
        count_ = n;
    }

private:
    void CheckIndex(uint32_t index) const
    {
        if (index >= count_) {
            throw OutOfRangeException();
        }
    }

    void Reallocate(uint32_t n)
    {
        if (n == 0) {
            return;
        }
        void* block = std::realloc(static_cast<void*>(data_), std::size_t{n} * sizeof(T));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        data_ = static_cast<T*>(block);
        capacity_ = n;
    }

    void CopyIn(const Array& other)
    {
        for (uint32_t i = 0; i < other.count_; ++i) {
            new (data_ + i) T(other.data_[i]);
            count_ = i + 1;
        }
    }

    void DestroyRange(uint32_t from, uint32_t to)
    {
        for (uint32_t i = from; i < to; ++i) {
            data_[i].~T();
        }
    }

    // Room for at least wanted elements; the capacity at least doubles, so that a run of small
    // insertions copies the block only a logarithmic number of times.
    void Grow(uint64_t wanted)
    {
        if (wanted <= capacity_) {
            return;
        }
        CheckCount(wanted);
        const uint64_t doubled = capacity_ == 0 ? 2 : uint64_t{capacity_} * 2;
        Reallocate(static_cast<uint32_t>(std::min(std::max(wanted, doubled), MaxCount)));
    }

    static void CheckCount(uint64_t n)
    {
        if (n > MaxCount) {
            throw Exception(String(u"The array cannot hold that many elements."));
        }
    }

    void OpenGap(uint32_t index, uint32_t n)
        requires std::same_as<T, uint8_t>
    {
        if (index > count_) {
            throw OutOfRangeException();
        }
        Grow(uint64_t{count_} + n);
        if (count_ > index) {
            std::memmove(data_ + index + n, data_ + index, count_ - index);
        }
        count_ += n;
    }

    T* data_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

} // namespace NexluminaBootStrapper
