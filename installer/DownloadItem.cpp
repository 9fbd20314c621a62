#include "installer/DownloadItem.h"

namespace NexluminaBootStrapper {

int32_t DownloadItem::GetDownloadSize() const
{
    if (bUsePatch) {
        return PatchInfos.At(static_cast<uint32_t>(PatchIndex)).PatchFileSize;
    }
    return CompressedFileSize != 0 ? CompressedFileSize : FileSize;
}

} // namespace NexluminaBootStrapper
