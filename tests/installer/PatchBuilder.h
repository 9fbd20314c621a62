#pragma once

#include "support/ByteArrays.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace NexluminaBootStrapper::Testing {

inline Bytes Bzip2(const Bytes& data)
{
    unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
    Bytes out(size);
    // The library takes no null source, even for no bytes.
    Bytes input = data;
    input.reserve(1);
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size, reinterpret_cast<char*>(input.data()),
                                 static_cast<unsigned int>(input.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2 compression failed");
    }
    out.resize(size);
    return out;
}

// An 8-byte bsdiff integer: sign-magnitude, least significant byte first.
inline void AppendOffset(Bytes& out, int64_t value)
{
    uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(magnitude >> (8 * i)));
    }
    if (value < 0) {
        out.back() |= 0x80;
    }
}

// A bsdiff 4 patch written by hand, so that each of its parts can be made wrong on purpose.
struct PatchBuilder {
    struct Triple {
        int64_t x;
        int64_t y;
        int64_t z;
    };

    std::vector<Triple> control;
    Bytes diff;
    Bytes extra;
    int64_t newSize = 0;

    Bytes ControlBlock() const
    {
        Bytes block;
        for (const Triple& triple : control) {
            AppendOffset(block, triple.x);
            AppendOffset(block, triple.y);
            AppendOffset(block, triple.z);
        }
        return Bzip2(block);
    }

    // The header's lengths follow the blocks unless given.
    Bytes Build() const { return Build(Bzip2(diff)); }
    Bytes Build(const Bytes& diffBlock) const
    {
        const Bytes controlBlock = ControlBlock();
        return Assemble(controlBlock, diffBlock, Bzip2(extra), static_cast<int64_t>(controlBlock.size()),
                        static_cast<int64_t>(diffBlock.size()), newSize);
    }

    static Bytes Assemble(const Bytes& controlBlock, const Bytes& diffBlock, const Bytes& extraBlock,
                          int64_t controlLength, int64_t diffLength, int64_t newSize)
    {
        Bytes patch = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0'};
        AppendOffset(patch, controlLength);
        AppendOffset(patch, diffLength);
        AppendOffset(patch, newSize);
        patch.insert(patch.end(), controlBlock.begin(), controlBlock.end());
        patch.insert(patch.end(), diffBlock.begin(), diffBlock.end());
        patch.insert(patch.end(), extraBlock.begin(), extraBlock.end());
        return patch;
    }
};

// A patch of one step that makes target out of old: what both have in length as a diff, the rest
// as extra bytes.
inline Bytes PatchOf(const Bytes& old, const Bytes& target)
{
    const std::size_t common = std::min(old.size(), target.size());
    PatchBuilder builder;
    builder.newSize = static_cast<int64_t>(target.size());
    builder.control = {{static_cast<int64_t>(common), static_cast<int64_t>(target.size() - common), 0}};
    for (std::size_t i = 0; i < common; ++i) {
        builder.diff.push_back(static_cast<uint8_t>(target[i] - old[i]));
    }
    builder.extra.assign(target.begin() + static_cast<std::ptrdiff_t>(common), target.end());
    return builder.Build();
}

} // namespace NexluminaBootStrapper::Testing
