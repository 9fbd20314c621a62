#include "installer/DownloadFileListThread.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "installer/RemoteFileDownloadManager.h"

namespace NexluminaBootStrapper {

DownloadFileListThread::DownloadFileListThread(RemoteFileDownloadManager* manager, const Array<DownloadItem>& items)
    : items_(items), manager_(manager)
{
}

void DownloadFileListThread::Run()
{
    bool done = false;
    while (!stopRequested_.load() && !done) {
        if (ReductionDue()) {
            ReduceToOneSlot();
        }
        bool busy = false;
        bool changed = false;
        for (int32_t i = 0; i < slotsInUse_; ++i) {
            busy = Advance(i, changed) || busy;
        }
        done = !busy;
        const uint32_t ended = manager_->GetEndedCount();
        manager_->Tick();
        // A pass that started or ended a download is followed at once, so that a slot that has
        // come free is used again without waiting; a pass that only waited waits for a download
        // to end, for at most a pass's pause.
        if (!changed && !done) {
            WaitForADownloadToEnd(ended);
        }
    }
    finished_ = true;
}

void DownloadFileListThread::WaitForADownloadToEnd(uint32_t ended)
{
    // The downloads advance only when ticked: a request's steps follow each other within a step's
    // time rather than a pause's.
    for (int step = 0; step < PauseSteps && manager_->GetEndedCount() == ended && !ReductionDue() &&
                        !stopRequested_.load();
         ++step) {
        SleepSeconds(PauseStepSeconds);
        manager_->Tick();
    }
}

bool DownloadFileListThread::ReductionDue() const
{
    return manager_->GetErrorCount() > FailuresBeforeReduction && slotsInUse_ != 1;
}

void DownloadFileListThread::ReduceToOneSlot()
{
    for (int32_t i = 0; i < slotsInUse_; ++i) {
        Slot& slot = slots_[static_cast<std::size_t>(i)];
        if (slot.expectedSize < 0) {
            continue;
        }
        bytesDone_ -= slot.bytesCounted;
        slot.bytesCounted = 0;
        slot.expectedSize = -1;
        manager_->CancelSlot(i);
        items_.Add(slot.item);
    }
    manager_->ResetErrorCount();
    manager_->Tick();
    slotsInUse_ = 1;
    DebugLog("Reducing active downloads. Current: %d", 1);
}

bool DownloadFileListThread::Advance(int32_t index, bool& changed)
{
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    if (slot.expectedSize < 0) {
        if (items_.IsEmpty()) {
            return false;
        }
        // A download that this thread withdrew may still be inflated or patched in the slot, and
        // one of an earlier list may still be in flight under the next item's name: starting now
        // would be refused, and the slot's end would then count the new item as done.
        if (manager_->IsSlotActive(index) || manager_->IsDownloading(items_[items_.Count() - 1].FileName)) {
            return true;
        }
        slot.item = items_[items_.Count() - 1];
        items_.RemoveLast();
        manager_->AddDownload(slot.item.FileName, index, true);
        slot.expectedSize = slot.item.CompressedFileSize != 0 ? slot.item.CompressedFileSize : slot.item.FileSize;
        slot.bytesCounted = 0;
        changed = true;
        return true;
    }
    if (manager_->IsSlotActive(index)) {
        int32_t bytes = slot.bytesCounted;
        manager_->GetSlotBytes(index, bytes);
        bytesDone_ += static_cast<int32_t>(static_cast<uint32_t>(bytes) - static_cast<uint32_t>(slot.bytesCounted));
        slot.bytesCounted = bytes;
    } else {
        bytesDone_ += slot.expectedSize - slot.bytesCounted;
        slot.bytesCounted = 0;
        slot.expectedSize = -1;
        changed = true;
    }
    return true;
}

} // namespace NexluminaBootStrapper
