#pragma once

#include <cstddef>
#include <cstdint>

namespace NexluminaBootStrapper {

// Hands out room from a chain of heap blocks that are freed all at once; nothing is freed alone.
class BlockAllocator {
public:
    explicit BlockAllocator(uint32_t blockSize);
    BlockAllocator(const BlockAllocator&) = delete;
    BlockAllocator& operator=(const BlockAllocator&) = delete;
    ~BlockAllocator();

    // Room for n bytes from the newest block, or from a new block of at least the block size when
    // the newest cannot hold them. Sizes are rounded up to keep the room aligned for pointers and
    // 64-bit values.
    void* Alloc(uint32_t n)
    {
        const std::size_t room = (std::size_t{n} + alignment - 1) & ~(alignment - 1);
        if (newest_ == nullptr || newest_->used + room > newest_->size) {
            AddBlock(room);
        }
        void* const result = reinterpret_cast<std::byte*>(newest_) + newest_->used;
        newest_->used += static_cast<uint32_t>(room);
        return result;
    }
    void FreeAll();
    void Swap(BlockAllocator& other);
    // The bytes of every block taken from the heap, headers included.
    std::size_t BytesTaken() const { return bytesTaken_; }

private:
    static constexpr std::size_t alignment = 8;

    struct BlockHeader {
        uint32_t size; // bytes of the block, header included
        uint32_t used; // the header's bytes when new
        BlockHeader* next;
    };

    void AddBlock(std::size_t room);

    BlockHeader* newest_ = nullptr;
    uint32_t blockSize_;
    std::size_t bytesTaken_ = 0;
};

} // namespace NexluminaBootStrapper
