// MD5 throughput of our Md5 next to OpenSSL's on the same 256 MiB buffer, in one run.

#include "base/Md5.h"
#include "base/TextConversion.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

constexpr std::size_t BufferSize = std::size_t{256} << 20;
constexpr int Rounds = 5;

std::vector<uint8_t> PseudoRandomBytes(std::size_t n)
{
    std::vector<uint8_t> bytes(n);
    std::mt19937_64 random(42);
    for (std::size_t offset = 0; offset < n; offset += sizeof(uint64_t)) {
        const uint64_t word = random();
        std::memcpy(bytes.data() + offset, &word, std::min(sizeof word, n - offset));
    }
    return bytes;
}

// MB/s (10^6 bytes per second) of one digest of the buffer.
double Throughput(const std::function<void()>& digest)
{
    const auto start = std::chrono::steady_clock::now();
    digest();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    return static_cast<double>(BufferSize) / 1e6 / seconds.count();
}

std::string Narrow(const String& text)
{
    return std::string(text.View().begin(), text.View().end());
}

} // namespace

int main()
{
    const std::vector<uint8_t> buffer = PseudoRandomBytes(BufferSize);

    std::string ours;
    std::string theirs;
    double oursRate = 0;
    double theirsRate = 0;
    // The best of a few rounds of each, taken in turns, so that both see the machine alike.
    for (int round = 0; round < Rounds; ++round) {
        oursRate = std::max(oursRate, Throughput([&] {
            Md5 md5;
            md5.Update(buffer.data(), static_cast<uint32_t>(buffer.size()));
            md5.Final();
            ours = Narrow(md5.ToHexString());
        }));
        theirsRate = std::max(theirsRate, Throughput([&] {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            if (EVP_Digest(buffer.data(), buffer.size(), digest, &length, EVP_md5(), nullptr) != 1) {
                theirs.clear();
                return;
            }
            theirs = Narrow(BytesToHexString(digest, length));
        }));
    }

    std::printf("MD5 over %zu MiB, best of %d rounds\n", BufferSize >> 20, Rounds);
    std::printf("  Md5      %8.1f MB/s  %s\n", oursRate, ours.c_str());
    std::printf("  OpenSSL  %8.1f MB/s  %s\n", theirsRate, theirs.c_str());
    std::printf("  ratio (Md5 / OpenSSL)  %.3f\n", oursRate / theirsRate);
    if (ours != theirs) {
        std::fprintf(stderr, "The digests differ.\n");
        return 1;
    }
    return 0;
}
