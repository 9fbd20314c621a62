#include "installer/ThreadBlockCache.h"

#include <algorithm>
#include <new>
#include <utility>

namespace NexluminaBootStrapper {

ThreadBlockCache& ThreadBlockCache::ForThisThread()
{
    thread_local ThreadBlockCache cache;
    return cache;
}

void* ThreadBlockCache::Take(std::size_t bytes)
{
    auto found = std::find_if(free_.begin(), free_.end(), [&](const Block& block) { return block.bytes == bytes; });
    Block block;
    if (found != free_.end()) {
        block = std::move(*found);
        free_.erase(found);
    } else {
        block = {bytes, std::unique_ptr<std::byte[]>(new (std::nothrow) std::byte[bytes])};
        if (!block.memory) {
            return nullptr;
        }
    }
    lent_.push_back(std::move(block));
    return lent_.back().memory.get();
}

void ThreadBlockCache::Give(void* block)
{
    auto found =
        std::find_if(lent_.begin(), lent_.end(), [&](const Block& lent) { return lent.memory.get() == block; });
    if (found == lent_.end()) {
        return;
    }
    Block returned = std::move(*found);
    lent_.erase(found);
    if (free_.size() == KeptBlocks) {
        free_.erase(free_.begin());
    }
    free_.push_back(std::move(returned));
}

} // namespace NexluminaBootStrapper
