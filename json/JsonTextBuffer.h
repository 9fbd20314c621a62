#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace NexluminaBootStrapper {

// A double quote, a backslash and the control characters take an escape in JSON text.
inline bool JsonNeedsEscape(char16_t unit)
{
    return unit < 0x20 || unit == u'"' || unit == u'\\';
}

// The JSON text being written, in a chain of blocks, each twice the size of the one before up to a
// limit, so that nothing written is copied again before the text is taken. A block holds one byte
// a unit while the units stay below 0x100, which JSON text mostly does, and two bytes a unit from
// the first that does not; appends of the few units a token takes are done inline.
class JsonTextBuffer {
public:
    JsonTextBuffer();
    JsonTextBuffer(const JsonTextBuffer&) = delete;
    JsonTextBuffer& operator=(const JsonTextBuffer&) = delete;
    ~JsonTextBuffer();

    void Append(char16_t unit) { Append(std::u16string_view(&unit, 1)); }
    // A literal's units, counted when compiled.
    template <std::size_t N>
    void Append(const char16_t (&literal)[N])
    {
        Append(std::u16string_view(literal, N - 1));
    }
    void Append(std::u16string_view text)
    {
        const auto room = static_cast<std::size_t>(end_ - next_);
        if (wide_ && room >= 2 * text.size()) {
            std::memcpy(next_, text.data(), 2 * text.size());
            next_ += 2 * text.size();
            return;
        }
        if (!wide_ && room >= text.size()) {
            std::size_t i = 0;
            for (; i < text.size() && text[i] < 0x100; ++i) {
                next_[i] = static_cast<uint8_t>(text[i]);
            }
            next_ += i;
            if (i == text.size()) {
                return;
            }
            text.remove_prefix(i);
        }
        AppendSlowly(text);
    }
    // Bytes as units of their value (Latin-1, ASCII among it).
    void AppendLatin1(const char* text, std::size_t length);
    // Appends the leading units that need no escape, as many as the newest block takes as it is
    // (one byte a unit or two), and returns how many; the writer of a string calls it in turn with
    // escapes and new blocks.
    std::size_t AppendUnescaped(std::u16string_view text);

    std::size_t Size() const { return written_ + Used(); }
    // Copies every unit written, in order; `out` holds Size() units.
    void CopyTo(char16_t* out) const;

    // Calls `use` with the units written, in order, in pieces of PieceUnits at most.
    static constexpr std::size_t PieceUnits = 4096;
    template <class Use>
    void ForEachPiece(Use use) const
    {
        char16_t piece[PieceUnits];
        for (const Block& block : blocks_) {
            const std::size_t units = UnitsOf(block);
            for (std::size_t at = 0; at < units; at += PieceUnits) {
                const std::size_t n = std::min(PieceUnits, units - at);
                if (block.wide) {
                    std::memcpy(piece, block.bytes.get() + 2 * at, n * sizeof(char16_t));
                } else {
                    std::copy_n(block.bytes.get() + at, n, piece);
                }
                use(std::u16string_view(piece, n));
            }
        }
    }

private:
    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        std::size_t units; // written
        bool wide;
    };

    std::size_t Used() const { return static_cast<std::size_t>(next_ - start_) / (wide_ ? 2 : 1); }
    std::size_t UnitsOf(const Block& block) const { return block.bytes.get() == start_ ? Used() : block.units; }
    void AppendSlowly(std::u16string_view text);
    // A new block, wide or not, with room for at least n units.
    void AddBlock(std::size_t n, bool wide);

    std::vector<Block> blocks_;
    std::size_t written_ = 0; // the units of every block before the newest
    std::size_t nextBlockBytes_;
    bool wide_ = false;
    uint8_t* start_ = nullptr;
    uint8_t* next_ = nullptr;
    uint8_t* end_ = nullptr;
};

} // namespace NexluminaBootStrapper
