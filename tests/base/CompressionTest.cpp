#include "base/Compression.h"

#include "platform/ProcessStarter.h"
#include "support/ByteArrays.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

constexpr uint32_t noLimit = UINT32_MAX;

// The same formula as the Python script below, so both sides know the plain data.
Bytes Patterned(std::size_t n)
{
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 13) % 251);
    }
    return bytes;
}

Bytes Compressed(const Bytes& plain)
{
    Array<uint8_t> output;
    EXPECT_TRUE(CompressBuffer(ToArray(plain), output));
    return ToBytes(output);
}

Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool IsPrefix(const Bytes& prefix, const Bytes& whole)
{
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// Streams written by Python's zlib into a temporary folder: "<size>-<level>.z" of the patterned
// data, "dictionary.z" made with a preset dictionary and "bomb.z", 16 MiB of zeros.
class PythonStreams : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch = std::make_unique<Testing::TemporaryFolder>("python-zlib");
        folder = scratch->Path();
        const char* script = R"(
import sys, zlib
folder = sys.argv[1]
def patterned(n):
    return bytes((i * 7 + i // 13) % 251 for i in range(n))
for n in (0, 16385, 100000):
    for level in (0, 1, 9):
        open(f"{folder}/{n}-{level}.z", "wb").write(zlib.compress(patterned(n), level))
packer = zlib.compressobj(zdict=b"Hollowmere Wardenfell")
open(f"{folder}/dictionary.z", "wb").write(packer.compress(patterned(1000)) + packer.flush())
open(f"{folder}/bomb.z", "wb").write(zlib.compress(bytes(16 << 20), 9))
ours = open(f"{folder}/ours.z", "rb").read()
print("same" if zlib.decompress(ours) == patterned(100000) else "different")
)";
        const Bytes ours = Compressed(Patterned(100000));
        std::ofstream(folder / "ours.z", std::ios::binary)
            .write(reinterpret_cast<const char*>(ours.data()), static_cast<std::streamsize>(ours.size()));
        const auto run = Os::CurrentProcessStarter().RunCapturingOutput({NX_PYTHON, "-c", script, folder});
        ASSERT_TRUE(run.has_value());
        ASSERT_EQ(run->exitCode, 0);
        pythonVerdict = run->output;
    }

    static Bytes Stream(const std::string& name) { return ReadFile(folder / name); }

    static void TearDownTestSuite() { scratch.reset(); }

    static inline std::unique_ptr<Testing::TemporaryFolder> scratch;
    static inline std::filesystem::path folder;
    static inline std::string pythonVerdict;
};

} // namespace

TEST(Compression, RoundTripsAcrossTheChunkEdges)
{
    constexpr std::size_t chunk = ZlibInflater::ChunkBytes;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, chunk - 1, chunk, chunk + 1, 3 * chunk + 1000}) {
        for (const Bytes& plain : {Patterned(size), RandomBytes(size, static_cast<unsigned>(size))}) {
            const Bytes packed = Compressed(plain);
            ASSERT_GE(packed.size(), 2u);
            // A zlib header that announces compression level 5.
            EXPECT_EQ(packed[0], 0x78);
            EXPECT_EQ(packed[1], 0x5E);
            Array<uint8_t> unpacked;
            EXPECT_TRUE(DecompressBuffer(ToArray(packed), unpacked, noLimit)) << size;
            EXPECT_EQ(ToBytes(unpacked), plain) << size;
        }
    }
}

TEST(Compression, EmptyInputGivesACompleteShortStream)
{
    const Bytes packed = Compressed({});
    EXPECT_LE(packed.size(), 16u);
    Array<uint8_t> unpacked;
    unpacked.Add(1);
    EXPECT_TRUE(DecompressBuffer(ToArray(packed), unpacked, 0));
    EXPECT_EQ(unpacked.Count(), 0u);
}

TEST_F(PythonStreams, ReadsPythonsStreamsAndPythonReadsOurs)
{
    for (const std::size_t size : {0, 16385, 100000}) {
        for (const int level : {0, 1, 9}) {
            Array<uint8_t> unpacked;
            const std::string name = std::to_string(size) + "-" + std::to_string(level) + ".z";
            EXPECT_TRUE(DecompressBuffer(ToArray(Stream(name)), unpacked, noLimit)) << name;
            EXPECT_EQ(ToBytes(unpacked), Patterned(size)) << name;
        }
    }
    EXPECT_EQ(pythonVerdict, "same\n");
}

TEST_F(PythonStreams, StreamWithAPresetDictionaryFails)
{
    Array<uint8_t> unpacked;
    EXPECT_FALSE(DecompressBuffer(ToArray(Stream("dictionary.z")), unpacked, noLimit));
    EXPECT_EQ(unpacked.Count(), 0u);
}

TEST_F(PythonStreams, OutputBeyondTheLimitFails)
{
    constexpr uint32_t limit = 1 << 20;
    Array<uint8_t> unpacked;
    EXPECT_FALSE(DecompressBuffer(ToArray(Stream("bomb.z")), unpacked, limit));
    EXPECT_LE(unpacked.Count(), limit);
    EXPECT_EQ(ToBytes(unpacked), Bytes(unpacked.Count(), 0));
}

TEST(Compression, LimitIsTheLargestOutputAllowed)
{
    const Bytes plain = RandomBytes(100000, 7);
    const Array<uint8_t> packed = ToArray(Compressed(plain));
    Array<uint8_t> unpacked;
    EXPECT_TRUE(DecompressBuffer(packed, unpacked, 100000));
    EXPECT_EQ(ToBytes(unpacked), plain);
    EXPECT_FALSE(DecompressBuffer(packed, unpacked, 99999));
    EXPECT_LE(unpacked.Count(), 99999u);
    EXPECT_TRUE(IsPrefix(ToBytes(unpacked), plain));
}

TEST(Compression, TruncatedStreamFailsAndKeepsWhatItProduced)
{
    const Bytes plain = Patterned(100000);
    const Bytes packed = Compressed(plain);
    for (const std::size_t kept : {std::size_t{0}, std::size_t{1}, std::size_t{2}, packed.size() / 2,
                                   packed.size() - 4, packed.size() - 1}) {
        Array<uint8_t> unpacked;
        EXPECT_FALSE(DecompressBuffer(ToArray(Bytes(packed.begin(), packed.begin() + kept)), unpacked, noLimit))
            << kept;
        EXPECT_TRUE(IsPrefix(ToBytes(unpacked), plain)) << kept;
    }
}

TEST(Compression, BytesAfterTheStreamAreIgnored)
{
    const Bytes plain = Patterned(20000);
    Bytes packed = Compressed(plain);
    const Bytes extra = RandomBytes(40000, 3);
    packed.insert(packed.end(), extra.begin(), extra.end());
    Array<uint8_t> unpacked;
    EXPECT_TRUE(DecompressBuffer(ToArray(packed), unpacked, noLimit));
    EXPECT_EQ(ToBytes(unpacked), plain);
}

TEST(Compression, RandomBytesFail)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        Bytes noise = RandomBytes(1000 + seed * 997, seed);
        if (seed % 2 == 0) {
            // Behind a valid header the garbage reaches the inflater itself.
            noise[0] = 0x78;
            noise[1] = 0x9C;
        }
        Array<uint8_t> unpacked;
        EXPECT_FALSE(DecompressBuffer(ToArray(noise), unpacked, noLimit)) << seed;
    }
}
