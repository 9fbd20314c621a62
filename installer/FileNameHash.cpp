#include "installer/FileNameHash.h"

#include <algorithm>
#include <span>
#include <string>

namespace NexluminaBootStrapper {

bool SameFileName(const String& a, const String& b)
{
    return std::ranges::equal(a.View(), b.View(), {}, ToUpperChar, ToUpperChar);
}

uint32_t FileNameHash(const SipHashKey& key, const String& name)
{
    std::u16string folded(name.View());
    std::ranges::transform(folded, folded.begin(), ToUpperChar);
    return static_cast<uint32_t>(SipHash24(key, std::span<const char16_t>(folded.data(), folded.size())));
}

const SipHashKey& FileNameHashKey()
{
    // Derived from the process's own random key, and as secret: its hash of two fixed texts.
    static const SipHashKey key{KeyedBytesHasher{}("file name hash key, first half"),
                                KeyedBytesHasher{}("file name hash key, second half")};
    return key;
}

} // namespace NexluminaBootStrapper
