#include "base/Md5.h"

#include "base/TextConversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace NexluminaBootStrapper {

namespace {

// floor(2^32 * |sin(i)|) for i = 1 ... 64.
constexpr std::array<uint32_t, 64> SineTable = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation of each step, four per round, repeating within the round.
constexpr int Rotations[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The message word that step i of a round reads.
constexpr int MessageWord(int round, int i)
{
    constexpr int start[4] = {0, 1, 5, 0};
    constexpr int stride[4] = {1, 5, 3, 7};
    return (start[round] + stride[round] * i) % 16;
}

// The four auxiliary functions, each added to t, the part of the step's sum that does not wait for
// x, the word the previous step produced. Only what follows x stays on the dependency chain from
// step to step, so each function keeps that part short: G adds y & ~z before x arrives, H folds
// y ^ z first.
struct F {
    uint32_t operator()(uint32_t t, uint32_t x, uint32_t y, uint32_t z) const { return t + (z ^ (x & (y ^ z))); }
};
struct G {
    uint32_t operator()(uint32_t t, uint32_t x, uint32_t y, uint32_t z) const { return (t + (y & ~z)) + (x & z); }
};
struct H {
    uint32_t operator()(uint32_t t, uint32_t x, uint32_t y, uint32_t z) const { return t + (x ^ (y ^ z)); }
};
struct I {
    uint32_t operator()(uint32_t t, uint32_t x, uint32_t y, uint32_t z) const { return t + (y ^ (x | ~z)); }
};

// Each step updates one of the four words; the roles rotate from step to step, so four steps
// at a time leave a, b, c and d where they began.
template <int Round, class Mix>
void RunRound(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* words)
{
    const Mix mix;
    const auto step = [&](uint32_t& w, uint32_t x, uint32_t y, uint32_t z, int i) {
        const uint32_t t = w + words[MessageWord(Round, i)] + SineTable[Round * 16 + i];
        w = x + std::rotl(mix(t, x, y, z), Rotations[Round][i % 4]);
    };
    for (int i = 0; i < 16; i += 4) {
        step(a, b, c, d, i);
        step(d, a, b, c, i + 1);
        step(c, d, a, b, i + 2);
        step(b, c, d, a, i + 3);
    }
}

uint32_t LoadLittleEndian(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void StoreLittleEndian(uint32_t value, uint8_t* bytes)
{
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

} // namespace

void Md5::Init()
{
    finished_ = false;
    bitCount_[0] = bitCount_[1] = 0;
    state_[0] = 0x67452301;
    state_[1] = 0xEFCDAB89;
    state_[2] = 0x98BADCFE;
    state_[3] = 0x10325476;
}

void Md5::Update(const uint8_t* bytes, uint32_t n)
{
    if (n == 0) {
        return;
    }
    uint32_t used = (bitCount_[0] >> 3) & 63;
    const uint32_t low = bitCount_[0] + (n << 3);
    bitCount_[1] += (n >> 29) + (low < bitCount_[0] ? 1 : 0);
    bitCount_[0] = low;

    uint32_t offset = 0;
    if (used > 0) {
        offset = std::min(n, 64 - used);
        std::memcpy(buffer_ + used, bytes, offset);
        used += offset;
        if (used < 64) {
            return;
        }
        Transform(buffer_);
    }
    for (; n - offset >= 64; offset += 64) {
        Transform(bytes + offset);
    }
    std::memcpy(buffer_, bytes + offset, n - offset);
}

void Md5::Final()
{
    if (finished_) {
        return;
    }
    uint8_t length[8];
    StoreLittleEndian(bitCount_[0], length);
    StoreLittleEndian(bitCount_[1], length + 4);

    static constexpr uint8_t padding[64] = {0x80};
    const uint32_t used = (bitCount_[0] >> 3) & 63;
    Update(padding, used < 56 ? 56 - used : 120 - used);
    Update(length, sizeof length);

    for (int i = 0; i < 4; ++i) {
        StoreLittleEndian(state_[i], digest_ + 4 * i);
    }
    std::memset(buffer_, 0, sizeof buffer_);
    bitCount_[0] = bitCount_[1] = 0;
    finished_ = true;
}

String Md5::ToHexString() const
{
    return finished_ ? BytesToHexString(digest_, sizeof digest_) : String();
}

void Md5::Transform(const uint8_t* block)
{
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) {
        words[i] = LoadLittleEndian(block + 4 * i);
    }
    uint32_t a = state_[0];
    uint32_t b = state_[1];
    uint32_t c = state_[2];
    uint32_t d = state_[3];
    RunRound<0, F>(a, b, c, d, words);
    RunRound<1, G>(a, b, c, d, words);
    RunRound<2, H>(a, b, c, d, words);
    RunRound<3, I>(a, b, c, d, words);
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

} // namespace NexluminaBootStrapper
