#include "installer/ThreadBlockCache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

// A freed block comes back for the next request of its size on its thread, never for another size
// or to another thread; the cache keeps only so many.
TEST(ThreadBlockCache, GivesAThreadBackTheBlocksItFreed)
{
    ThreadBlockCache& cache = ThreadBlockCache::ForThisThread();
    void* first = cache.Take(3 << 20);
    ASSERT_NE(first, nullptr);
    cache.Give(first);
    cache.Give(nullptr);
    void* other = cache.Take(1 << 20);
    EXPECT_NE(other, first);
    EXPECT_EQ(cache.Take(3 << 20), first);

    void* elsewhere = nullptr;
    std::thread([&] {
        elsewhere = ThreadBlockCache::ForThisThread().Take(3 << 20);
        ThreadBlockCache::ForThisThread().Give(elsewhere);
    }).join();
    EXPECT_NE(elsewhere, first);

    cache.Give(first);
    cache.Give(other);
    std::vector<void*> taken;
    for (std::size_t i = 0; i < ThreadBlockCache::KeptBlocks + 2; ++i) {
        taken.push_back(cache.Take(4096 + i));
    }
    for (void* block : taken) {
        cache.Give(block);
    }
    EXPECT_EQ(cache.FreeBlockCount(), ThreadBlockCache::KeptBlocks);
}

} // namespace
