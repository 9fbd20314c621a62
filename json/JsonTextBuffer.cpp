#include "json/JsonTextBuffer.h"

#include <algorithm>
#include <cstring>

namespace NexluminaBootStrapper {
namespace {

constexpr std::size_t firstBlockBytes = 512;
constexpr std::size_t largestBlockBytes = std::size_t{1} << 16;

// Nonzero when a 16-bit lane of the word is 0 (the lowest such lane is found exactly).
uint64_t ZeroLanes(uint64_t word)
{
    return (word - 0x0001000100010001u) & ~word & 0x8000800080008000u;
}

// Nonzero when one of the word's four units needs an escape, or (for a block of bytes) is 0x100 or
// more.
uint64_t StopLanes(uint64_t word, bool wide)
{
    const uint64_t control = ZeroLanes(word & 0xFFE0FFE0FFE0FFE0u);
    const uint64_t quote = ZeroLanes(word ^ 0x0022002200220022u);
    const uint64_t backslash = ZeroLanes(word ^ 0x005C005C005C005Cu);
    return control | quote | backslash | (wide ? 0 : word & 0xFF00FF00FF00FF00u);
}

} // namespace

JsonTextBuffer::JsonTextBuffer() : nextBlockBytes_(firstBlockBytes) {}

JsonTextBuffer::~JsonTextBuffer() = default;

void JsonTextBuffer::AppendLatin1(const char* text, std::size_t length)
{
    if (!wide_ && static_cast<std::size_t>(end_ - next_) >= length) {
        std::memcpy(next_, text, length);
        next_ += length;
        return;
    }
    for (std::size_t i = 0; i < length; ++i) {
        Append(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
    }
}

std::size_t JsonTextBuffer::AppendUnescaped(std::u16string_view text)
{
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(end_ - next_) / (wide_ ? 2 : 1));
    std::size_t i = 0;
    // Four units a word while none of them stops the run.
    for (; i + 4 <= n; i += 4) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (StopLanes(word, wide_) != 0) {
            break;
        }
        if (wide_) {
            std::memcpy(next_ + 2 * i, &word, sizeof word);
        } else {
            const auto bytes = static_cast<uint32_t>((word & 0xFF) | ((word >> 8) & 0xFF00) | ((word >> 16) & 0xFF0000) |
                                                     ((word >> 24) & 0xFF000000));
            std::memcpy(next_ + i, &bytes, sizeof bytes);
        }
    }
    for (; i < n && !JsonNeedsEscape(text[i]) && (wide_ || text[i] < 0x100); ++i) {
        if (wide_) {
            std::memcpy(next_ + 2 * i, &text[i], sizeof(char16_t));
        } else {
            next_[i] = static_cast<uint8_t>(text[i]);
        }
    }
    next_ += wide_ ? 2 * i : i;
    return i;
}

void JsonTextBuffer::AppendSlowly(std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool wide = unit >= 0x100;
        if (end_ - next_ < (wide_ ? 2 : 1)) {
            AddBlock(text.size() - i, wide);
        } else if (wide && !wide_) {
            AddBlock(text.size() - i, true);
        }
        if (wide_) {
            std::memcpy(next_, &unit, sizeof unit);
            next_ += sizeof unit;
        } else {
            *next_++ = static_cast<uint8_t>(unit);
        }
    }
}

void JsonTextBuffer::AddBlock(std::size_t n, bool wide)
{
    if (!blocks_.empty()) {
        blocks_.back().units = Used();
        written_ += blocks_.back().units;
    }
    const std::size_t bytes = std::max(nextBlockBytes_, wide ? 2 * n : n);
    nextBlockBytes_ = std::min(2 * nextBlockBytes_, largestBlockBytes);
    blocks_.push_back(Block{std::make_unique_for_overwrite<uint8_t[]>(bytes), 0, wide});
    wide_ = wide;
    start_ = next_ = blocks_.back().bytes.get();
    end_ = start_ + bytes;
}

void JsonTextBuffer::CopyTo(char16_t* out) const
{
    ForEachPiece([&out](std::u16string_view piece) {
        std::memcpy(out, piece.data(), piece.size() * sizeof(char16_t));
        out += piece.size();
    });
}

} // namespace NexluminaBootStrapper
