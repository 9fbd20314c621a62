#include "installer/ActiveDownload.h"

#include "net/WebClient.h"

#include <utility>

namespace NexluminaBootStrapper {

ActiveDownload::ActiveDownload(const DownloadItem& item, std::unique_ptr<WebClient> client, int32_t slot,
                               bool canCancel, bool compressed)
    : Item(item), Client(std::move(client)), Slot(slot), bCompressed(compressed), bIsPatch(item.bUsePatch),
      bCanCancel(canCancel)
{
}

ActiveDownload::~ActiveDownload() = default;

} // namespace NexluminaBootStrapper
