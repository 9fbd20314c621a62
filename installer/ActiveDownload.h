#pragma once

#include "installer/DownloadItem.h"
#include "installer/StagedFilePlacer.h"
#include "net/WebClient.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace NexluminaBootStrapper {

// One download in flight of the download manager, from its request to the end of the stage that
// follows it (inflating, verifying or patching, then placing); its slot is let go once its bytes
// are on disk. The stage flags that another thread sets are atomic: the stage's worker, or the
// placer once the file is in place, sets one as its last touch of the record, and the manager
// deletes the record after it.
struct ActiveDownload {
    ActiveDownload(const DownloadItem& item, std::unique_ptr<WebClient> client, int32_t slot, bool canCancel,
                   bool compressed);
    ~ActiveDownload();
    ActiveDownload(const ActiveDownload&) = delete;
    ActiveDownload& operator=(const ActiveDownload&) = delete;

    int32_t GetDownloadSize() const { return Item.GetDownloadSize(); }
    // How the stage that ends with the flag (bWritten or bPatchApplied) learns what became of the
    // file at the path: once it is in place (logged as the text wrote and the path) or refused, the
    // record takes the outcome and, as the last touch of it, the flag.
    StagedFilePlacer::Placed StageEnd(std::atomic<bool> ActiveDownload::*ended, const char* wrote,
                                      const String& path);
    // What its client has received; nothing once the client is gone (while it is dropped).
    int32_t GetBytesReceived() const { return Client ? Client->GetBytesReceived() : 0; }

    // With the patch choice made before the request.
    DownloadItem Item;
    std::unique_ptr<WebClient> Client;
    // The list thread's slot, 0 to 5; -1 for none.
    int32_t Slot;
    bool bCompressed;
    // Handed to the decompression thread, which inflates a compressed file and checks a plain one.
    bool bQueuedForDecompression = false;
    std::atomic<bool> bWritten{false};
    bool bIsPatch;
    bool bApplyingPatch = false;
    std::atomic<bool> bPatchApplied{false};
    // Where the stage reads the downloaded body: the client's file, or for a compressed file or a
    // patch the name it was moved to out of the slot's temporary file.
    String BodyPath;
    // Set by the worker before bWritten or bPatchApplied: the content was not put in place.
    bool bStageFailed = false;
    // What the install folder refused the download, its stage or its transfer, when that was why
    // it failed (LocalFailureText); empty when the content or the transfer itself failed.
    String Failure;
    bool bCancelled = false;
    bool bCanCancel;
    // Not asked for yet: the file's last failure was too recent. Asked for once the clock reads
    // RequestAt.
    bool bWaiting = false;
    double RequestAt = 0.0;
    // A tick polls its client outside the manager's lock (a client may write its file as it is
    // polled); every other tick passes it over.
    bool bPolling = false;
    // A tick moves or deletes its files outside the manager's lock; every other tick passes it over.
    bool bFileWork = false;
};

} // namespace NexluminaBootStrapper
