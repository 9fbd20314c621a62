#pragma once

#include "base/HashedMap.h"
#include "base/KeyedStringHash.h"
#include "base/String.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// A file table's names (which the table's server chooses) are compared and hashed with one fold:
// each unit upper-cased by String's case table (ToUpperChar), which folds the Latin-1 letters as
// well as a-z, as the game's platform takes "é" and "É" for one letter of a file name. Names that
// differ only in letter case are one name.
bool SameFileName(const String& a, const String& b);

// The hash of a file name under the key: SipHash-2-4 of its folded units, so that names that are
// one name are one key of the map under every key of the hash.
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

// The hashed map's match of file names.
struct FileNameEqual {
    bool operator()(const String& a, const String& b) const { return SameFileName(a, b); }
};

// A map keyed by file names, whose hash and match fold alike.
template <class V, const SipHashKey& (*Key)() = &FileNameHashKey>
using FileNameMap = HashedMap<V, FileNameHasherOf<Key>, FileNameEqual>;

} // namespace NexluminaBootStrapper
