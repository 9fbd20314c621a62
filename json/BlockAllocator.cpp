#include "json/BlockAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

constexpr std::size_t alignment = 8;

} // namespace

BlockAllocator::BlockAllocator(uint32_t blockSize) : blockSize_(blockSize) {}

BlockAllocator::~BlockAllocator()
{
    FreeAll();
}

void* BlockAllocator::Alloc(uint32_t n)
{
    static_assert(sizeof(BlockHeader) % alignment == 0);
    const std::size_t room = (std::size_t{n} + alignment - 1) / alignment * alignment;
    if (newest_ == nullptr || newest_->used + room > newest_->size) {
        const std::size_t size = std::max(room + sizeof(BlockHeader), std::size_t{blockSize_});
        void* const block = size > std::numeric_limits<uint32_t>::max() ? nullptr : std::malloc(size);
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        newest_ = new (block) BlockHeader{static_cast<uint32_t>(size), sizeof(BlockHeader), newest_};
    }
    void* const result = reinterpret_cast<std::byte*>(newest_) + newest_->used;
    newest_->used += static_cast<uint32_t>(room);
    return result;
}

void BlockAllocator::FreeAll()
{
    while (newest_ != nullptr) {
        BlockHeader* const next = newest_->next;
        std::free(newest_);
        newest_ = next;
    }
}

void BlockAllocator::Swap(BlockAllocator& other)
{
    std::swap(newest_, other.newest_);
    std::swap(blockSize_, other.blockSize_);
}

} // namespace NexluminaBootStrapper
