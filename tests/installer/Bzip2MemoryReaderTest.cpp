#include "installer/Bzip2MemoryReader.h"

#include "support/ByteArrays.h"
#include "tests/installer/PatchBuilder.h"

#include <gtest/gtest.h>

#include <bzlib.h>

#include <memory>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

struct Closer {
    void operator()(Bzip2MemoryReader* reader) const { BZ2_bzReadCloseMem(nullptr, reader); }
};
using Reader = std::unique_ptr<Bzip2MemoryReader, Closer>;

Reader Open(const Bytes& source, int32_t* error, const Bytes& prefix = {})
{
    return Reader(BZ2_bzReadOpenMem(error, source.data(), static_cast<int32_t>(source.size()), 0, 0,
                                    prefix.empty() ? nullptr : prefix.data(), static_cast<int32_t>(prefix.size())));
}

TEST(Bzip2MemoryReader, RefusesBadParameters)
{
    const Bytes stream = Bzip2(RandomBytes(100, 1));
    const uint8_t prefix[1] = {0};
    const struct Case {
        const char* name;
        const uint8_t* source;
        int32_t length;
        int32_t verbosity;
        int32_t small;
        const uint8_t* prefix;
        int32_t prefixCount;
    } cases[] = {
        {"no source", nullptr, 10, 0, 0, nullptr, 0},
        {"empty source", stream.data(), 0, 0, 0, nullptr, 0},
        {"small of 2", stream.data(), 10, 0, 2, nullptr, 0},
        {"verbosity 5", stream.data(), 10, 5, 0, nullptr, 0},
        {"count without prefix", stream.data(), 10, 0, 0, nullptr, 1},
        {"prefix beyond the window", stream.data(), 10, 0, 0, prefix, 5001},
        {"negative prefix count", stream.data(), 10, 0, 0, prefix, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t error = 99;
        EXPECT_EQ(BZ2_bzReadOpenMem(&error, c.source, c.length, c.verbosity, c.small, c.prefix, c.prefixCount), nullptr);
        EXPECT_EQ(error, BZ_PARAM_ERROR);
    }

    int32_t error = 99;
    const Reader reader = Open(stream, &error);
    ASSERT_NE(reader, nullptr);
    uint8_t buffer[8];
    EXPECT_EQ(BZ2_bzReadMem(&error, nullptr, buffer, 8), 0);
    EXPECT_EQ(error, BZ_PARAM_ERROR);
    EXPECT_EQ(BZ2_bzReadMem(&error, reader.get(), buffer, -1), 0);
    EXPECT_EQ(error, BZ_PARAM_ERROR);
    EXPECT_EQ(BZ2_bzReadMem(&error, reader.get(), buffer, 0), 0);
    EXPECT_EQ(error, BZ_OK);
    BZ2_bzReadCloseMem(&error, nullptr);
    EXPECT_EQ(error, BZ_OK);
}

// Larger than the input window, so the source is fed in several windows.
TEST(Bzip2MemoryReader, DeliversTheStreamAndTellsWhereItEnds)
{
    const Bytes data = RandomBytes(30000, 2);
    const Bytes stream = Bzip2(data);
    ASSERT_GT(stream.size(), 5000u);
    // Input that an earlier reader already took is given as the prefix.
    const Bytes prefix(stream.begin(), stream.begin() + 1000);
    const Bytes rest(stream.begin() + 1000, stream.end());
    for (const auto& [source, given] : {std::pair{stream, Bytes()}, std::pair{rest, prefix}}) {
        SCOPED_TRACE(given.empty() ? "whole" : "with a prefix");
        int32_t error = 99;
        const Reader reader = Open(source, &error, given);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(error, BZ_OK);
        Bytes out(20000);
        EXPECT_EQ(BZ2_bzReadMem(&error, reader.get(), out.data(), 20000), 20000);
        EXPECT_EQ(error, BZ_OK);
        Bytes tail(20000);
        EXPECT_EQ(BZ2_bzReadMem(&error, reader.get(), tail.data(), 20000), 10000);
        EXPECT_EQ(error, BZ_STREAM_END);
        out.insert(out.end(), tail.begin(), tail.begin() + 10000);
        EXPECT_TRUE(out == data);
    }

    // A source that ends inside the stream.
    const Bytes truncated(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
    int32_t error = 99;
    const Reader reader = Open(truncated, &error);
    ASSERT_NE(reader, nullptr);
    Bytes out(30000);
    EXPECT_EQ(BZ2_bzReadMem(&error, reader.get(), out.data(), 30000), 0);
    EXPECT_EQ(error, BZ_UNEXPECTED_EOF);

    // Data that is no bzip2 stream.
    const Bytes garbage = RandomBytes(100, 3);
    const Reader wrong = Open(garbage, &error);
    EXPECT_EQ(BZ2_bzReadMem(&error, wrong.get(), out.data(), 10), 0);
    EXPECT_EQ(error, BZ_DATA_ERROR_MAGIC);
}

} // namespace
