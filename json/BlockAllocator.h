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
    void* Alloc(uint32_t n);
    void FreeAll();
    void Swap(BlockAllocator& other);

private:
    struct BlockHeader {
        uint32_t size; // bytes of the block, header included
        uint32_t used; // the header's bytes when new
        BlockHeader* next;
    };

    BlockHeader* newest_ = nullptr;
    uint32_t blockSize_;
};

} // namespace NexluminaBootStrapper
