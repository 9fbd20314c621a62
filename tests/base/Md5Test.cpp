#include "base/Md5.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

std::string HexOf(const std::vector<uint8_t>& bytes, uint32_t piece)
{
    Md5 md5;
    for (std::size_t offset = 0; offset < bytes.size(); offset += piece) {
        const auto n = static_cast<uint32_t>(std::min<std::size_t>(piece, bytes.size() - offset));
        md5.Update(bytes.data() + offset, n);
    }
    md5.Final();
    const String hex = md5.ToHexString();
    return std::string(hex.View().begin(), hex.View().end());
}

std::string HexOf(const std::string& text)
{
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    return HexOf(bytes, std::max<uint32_t>(1, static_cast<uint32_t>(bytes.size())));
}

std::vector<uint8_t> PseudoRandomBytes(std::size_t n)
{
    std::vector<uint8_t> bytes(n);
    uint32_t state = 0x2545F491;
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

std::string Md5sumOf(const std::filesystem::path& file)
{
    const std::string command = "md5sum '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    return read ? std::string(line, 32) : std::string();
}

} // namespace

TEST(Md5, Rfc1321TestSuite)
{
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexOf(c.message), c.digest) << '"' << c.message << '"';
    }
}

TEST(Md5, AgreesWithMd5sumForEveryPieceSize)
{
    const Testing::TemporaryFolder folder("md5test");
    for (const std::size_t size : {0, 1, 55, 56, 63, 64, 65, 1000, 1 << 20}) {
        const std::vector<uint8_t> bytes = PseudoRandomBytes(size);
        const std::filesystem::path file = folder.Path() / ("data" + std::to_string(size));
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        const std::string expected = Md5sumOf(file);
        ASSERT_EQ(expected.size(), 32u) << "md5sum gave no digest";
        for (const uint32_t piece : {1u, 63u, 64u, 1024u, static_cast<uint32_t>(std::max<std::size_t>(size, 1))}) {
            EXPECT_EQ(HexOf(bytes, piece), expected) << size << " bytes in pieces of " << piece;
        }
    }
}

TEST(Md5, DigestOnlyAfterFinalAndFinalOnce)
{
    Md5 md5;
    const uint8_t text[] = {'a', 'b', 'c'};
    md5.Update(text, sizeof text);
    EXPECT_TRUE(md5.ToHexString().IsEmpty());

    md5.Final();
    const String digest = md5.ToHexString();
    EXPECT_EQ(digest.View(), u"900150983cd24fb0d6963f7d28e17f72");
    md5.Final();
    EXPECT_EQ(md5.ToHexString(), digest);

    // Init starts a new message.
    md5.Init();
    EXPECT_TRUE(md5.ToHexString().IsEmpty());
    md5.Final();
    EXPECT_EQ(md5.ToHexString().View(), u"d41d8cd98f00b204e9800998ecf8427e");
}
