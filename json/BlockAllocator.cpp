#include "json/BlockAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

namespace NexluminaBootStrapper {

BlockAllocator::BlockAllocator(uint32_t blockSize) : blockSize_(blockSize) {}

BlockAllocator::~BlockAllocator()
{
    FreeAll();
}

void BlockAllocator::AddBlock(std::size_t room)
{
    static_assert(sizeof(BlockHeader) % alignment == 0);
    const std::size_t size = std::max(room + sizeof(BlockHeader), std::size_t{blockSize_});
    void* const block = size > std::numeric_limits<uint32_t>::max() ? nullptr : std::malloc(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    newest_ = new (block) BlockHeader{static_cast<uint32_t>(size), sizeof(BlockHeader), newest_};
    bytesTaken_ += size;
}

void BlockAllocator::FreeAll()
{
    while (newest_ != nullptr) {
        BlockHeader* const next = newest_->next;
        std::free(newest_);
        newest_ = next;
    }
    bytesTaken_ = 0;
}

void BlockAllocator::Swap(BlockAllocator& other)
{
    std::swap(newest_, other.newest_);
    std::swap(blockSize_, other.blockSize_);
    std::swap(bytesTaken_, other.bytesTaken_);
}

} // namespace NexluminaBootStrapper
