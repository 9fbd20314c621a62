#pragma once

#include <cstdint>
#include <cstdlib>

namespace NexluminaBootStrapper {

// One block from the C heap. Containers built on it move their elements as raw bytes, so
// element types must hold no pointer into themselves.
template <class T>
class HeapAllocation {
public:
    HeapAllocation() = default;
    HeapAllocation(const HeapAllocation&) = delete;
    HeapAllocation& operator=(const HeapAllocation&) = delete;
    HeapAllocation(HeapAllocation&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    HeapAllocation& operator=(HeapAllocation&& other) noexcept
    {
        if (this != &other) {
            std::free(block_);
            block_ = other.block_;
            other.block_ = nullptr;
        }
        return *this;
    }
    ~HeapAllocation() { std::free(block_); }

    // Resizing to 0 frees the block.
    void Resize(uint32_t count)
    {
        if (block_ == nullptr && count == 0) {
            return;
        }
        if (count == 0) {
            std::free(block_);
            block_ = nullptr;
            return;
        }
        block_ = static_cast<T*>(std::realloc(static_cast<void*>(block_), std::size_t{count} * sizeof(T)));
        if (block_ == nullptr) {
            std::abort();
        }
    }

    T* Get() const { return block_; }

private:
    T* block_ = nullptr;
};

} // namespace NexluminaBootStrapper
