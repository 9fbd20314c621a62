#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "installer/DownloadItem.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// The record of an install in Versions.blob: a header with the version text, the storage URL and
// the counts, a record per item of the file table and a record per patch of each, little-endian,
// texts in fixed fields that always end with a NUL byte.
class VersionsBlob {
public:
    static constexpr uint32_t HeaderBytes = 278;
    static constexpr uint32_t FileRecordBytes = 401;
    static constexpr uint32_t PatchRecordBytes = 74;

    static Array<uint8_t> Build(const String& versionText, const String& storageUrl,
                                const Array<DownloadItem>& fileTable);
};

} // namespace NexluminaBootStrapper
