#pragma once

#include "base/Array.h"
#include "base/Relocatable.h"
#include "base/String.h"
#include "installer/FilePatchInfo.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// One file that the installer wants in the install folder, with the patches that can make it from
// an older local file and the patch choice made for it. Copies are deep.
struct DownloadItem {
    // The bytes to fetch: the chosen patch's, else the compressed size when there is one, else the
    // file's.
    int32_t GetDownloadSize() const;
    int32_t GetFileSize() const { return FileSize; }
    String GetMD5() const { return MD5; }

    // Relative to the install folder; the key of the file table.
    String FileName;
    // Major "." Minor of the allowed version whose storage serves the file.
    String FileVersionPath;
    int32_t FileSize = 0;
    // 0: the server holds the file uncompressed.
    int32_t CompressedFileSize = 0;
    String MD5;
    Array<FilePatchInfo> PatchInfos;
    String MetaTag;
    // When set, the server's name of the file; it is still written under FileName.
    String RemoteFileName;
    bool bPatchChecked = false;
    bool bUsePatch = false;
    bool bIsInitial = false;
    int32_t PatchIndex = 0;
};

template <>
inline constexpr bool IsRelocatable<DownloadItem> = true;

} // namespace NexluminaBootStrapper
