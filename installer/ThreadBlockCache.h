#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace NexluminaBootStrapper {

// Large blocks that a thread frees and soon asks for again at the same sizes (a bzip2
// decompressor's tables, a patch's work buffer) are kept for that thread: fresh ones from the
// system cost a page fault for each of their pages. Each thread has its own; a block goes back to
// the cache of the thread that took it.
class ThreadBlockCache {
public:
    // Blocks kept free beyond this are given back to the system.
    static constexpr std::size_t KeptBlocks = 8;

    static ThreadBlockCache& ForThisThread();

    // Uninitialised; null when there is no memory.
    void* Take(std::size_t bytes);
    // A block of Take; null is ignored.
    void Give(void* block);
    std::size_t FreeBlockCount() const { return free_.size(); }

private:
    struct Block {
        std::size_t bytes = 0;
        std::unique_ptr<std::byte[]> memory;
    };

    std::vector<Block> free_;
    std::vector<Block> lent_;
};

// A block of the thread's cache for as long as it lives.
class CachedBlock {
public:
    explicit CachedBlock(std::size_t bytes)
        : block_(static_cast<uint8_t*>(ThreadBlockCache::ForThisThread().Take(bytes)))
    {
    }
    ~CachedBlock() { ThreadBlockCache::ForThisThread().Give(block_); }
    CachedBlock(const CachedBlock&) = delete;
    CachedBlock& operator=(const CachedBlock&) = delete;

    // Null when there was no memory.
    uint8_t* Get() const { return block_; }

private:
    uint8_t* block_;
};

} // namespace NexluminaBootStrapper
