#pragma once

#include "base/KeyedStringHash.h"
#include "base/String.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// The hash of a file table's names (which the table's server chooses) that agrees with how the
// table compares them: each unit upper-cased as String does, which folds at least what String's
// comparison folds, then SipHash-2-4 under the key. Names that differ only in letter case are one
// key of the map under every key of the hash.
uint32_t FileNameHash(const SipHashKey& key, const String& name);

// The key of this process's file name hashes, as random as the process's key of the keyed hashes
// and made once, so that nobody can choose names that share a bucket.
const SipHashKey& FileNameHashKey();

// The hashed map's hasher of file names under the key that Key gives.
template <const SipHashKey& (*Key)()>
struct FileNameHasherOf {
    uint32_t operator()(const String& name) const { return FileNameHash(Key(), name); }
};
using FileNameHasher = FileNameHasherOf<&FileNameHashKey>;

} // namespace NexluminaBootStrapper
