#pragma once

#include "base/Relocatable.h"
#include "base/String.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// One piece of a file stored in a pack. A file is its first piece (FileIndex 0) and the pieces
// with another FileIndex that follow it; together they are one zlib stream.
struct PackFileEntry {
    String FileName;
    // Bytes of the piece in its pack.
    int32_t FileSize = 0;
    int32_t FileOffset = 0;
    // The number of the pack that holds the piece.
    int32_t PatchFileIndex = 0;
    int32_t FileIndex = 0;
};

template <>
inline constexpr bool IsRelocatable<PackFileEntry> = true;

} // namespace NexluminaBootStrapper
