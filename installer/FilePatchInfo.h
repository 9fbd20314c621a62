#pragma once

#include "base/Relocatable.h"
#include "base/String.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// One patch that turns an older local file, whose MD5 is PrePatchMD5, into the listed file.
struct FilePatchInfo {
    int32_t PatchFileSize = 0;
    String PatchFileMD5;
    String PrePatchMD5;
};

template <>
inline constexpr bool IsRelocatable<FilePatchInfo> = true;

} // namespace NexluminaBootStrapper
