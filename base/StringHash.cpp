/*
 * Feeds both bytes of each unit through a table-driven CRC step, so an empty text hashes to 0.
 */
#include "base/StringHash.h"

#include "base/Crc32Table.h"

namespace NexluminaBootStrapper {

uint32_t StringHash(const String& text)
{
    uint32_t hash = 0;
    for (const char16_t unit : text.View()) {
        hash = (hash >> 8) ^ Crc32Table[(unit ^ hash) & 0xFF];
        hash = (hash >> 8) ^ Crc32Table[((unit >> 8) ^ hash) & 0xFF];
    }
    return hash;
}

} // namespace NexluminaBootStrapper
