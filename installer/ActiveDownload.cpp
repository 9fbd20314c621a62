/*
 * Builds the record of one download and the callback that ends its stage, which hands the outcome
 * to whichever thread reads the chosen flag.
 */
#include "installer/ActiveDownload.h"

#include "base/DebugLog.h"
#include "base/TextConversion.h"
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

StagedFilePlacer::Placed ActiveDownload::StageEnd(std::atomic<bool> ActiveDownload::*ended, const char* wrote,
                                                  const String& path)
{
    return [this, ended, wrote, path](bool installed, const String& failure) {
        if (installed) {
            DebugLog("%s %s", wrote, WideToAnsi(path.CStr()).Get());
        }
        // An empty reason leaves one recorded earlier standing.
        if (!failure.IsEmpty()) {
            Failure = failure;
        }
        // The plain fields are written before the release store, so a thread that reads the flag
        // as true with acquire sees them complete.
        bStageFailed = !installed;
        (this->*ended).store(true, std::memory_order_release);
    };
}

} // namespace NexluminaBootStrapper
