#include "installer/DownloadFileListThread.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "installer/RemoteFileDownloadManager.h"
#include "installer/XmlTables.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace NexluminaBootStrapper {

DownloadFileListThread::DownloadFileListThread(RemoteFileDownloadManager* manager, Array<DownloadItem> items,
                                               OwnerWork work)
    : list_(std::move(items)), manager_(manager), work_(std::move(work))
{
}

void DownloadFileListThread::Run()
{
    // Copied here: a long list costs its owner's thread nothing.
    items_ = list_;
    itemsCounted_.Reserve(list_.Count());
    for (uint32_t i = 0; i < list_.Count(); ++i) {
        itemsCounted_.Add(0);
    }
    if (!stopRequested_.load() && work_.beforehand) {
        failure_ = work_.beforehand();
    }
    if (!stopRequested_.load() && failure_.IsEmpty()) {
        failure_ = WhyNotRegular();
        if (failure_.IsEmpty()) {
            Fetch();
        }
    }
    finished_ = true;
}

String DownloadFileListThread::WhyNotRegular() const
{
    std::vector<String> slots;
    for (int32_t slot = 0; slot < SlotCount; ++slot) {
        slots.push_back(RemoteFileDownloadManager::SlotTemporaryPath(String(), slot));
    }
    String why = manager_->WhyNotRegular(slots);
    // A long list takes a while: a stop does not wait for the rest of it. The files are judged a
    // batch at a time, so that a folder of many of them is listed once rather than looked at by name.
    std::vector<String> names;
    for (uint32_t i = 0; i < list_.Count() && why.IsEmpty() && !stopRequested_.load();) {
        names.clear();
        for (const uint32_t end = std::min(list_.Count(), i + JudgedTogether); i < end; ++i) {
            for (String& name : RemoteFileDownloadManager::NamesTouchedBy(list_[i].FileName)) {
                names.push_back(std::move(name));
            }
        }
        why = manager_->WhyNotRegular(names);
    }
    return why;
}

void DownloadFileListThread::Fetch()
{
    bool done = false;
    bool workLeft = static_cast<bool>(work_.alongside);
    while (!stopRequested_.load() && !done) {
        if (ReductionDue()) {
            ReduceToOneSlot();
        }
        bool busy = false;
        bool changed = false;
        for (int32_t i = 0; i < slotsInUse_; ++i) {
            busy = Advance(i, changed) || busy;
        }
        busy = FollowStaged(changed) || busy;
        if (!givenUp_.IsEmpty()) {
            // Without that file the list cannot be complete: nothing more is fetched for it.
            WithdrawSlots();
            AwaitWithdrawn();
            // The install folder's refusal, when that was why, else the transfer's.
            const String refused = manager_->GetLocalFailure(givenUp_);
            failure_ = refused.IsEmpty() ? String(u"could not download ") + PrintableName(givenUp_) : refused;
            return;
        }
        const uint32_t ended = manager_->GetEndedCount();
        uint32_t rings = manager_->GetActivity().Rings();
        manager_->Tick();
        // Between the ticks, on the thread that starts the downloads: nothing it removes can be
        // one that a download has just begun to write.
        if (workLeft) {
            workLeft = work_.alongside();
            changed = true;
        }
        done = !busy && !workLeft;
        // A pass that started or ended a download is followed at once, so that a slot that has
        // come free is used again without waiting; a pass that only waited waits for a download
        // to end, for at most a pass's pause.
        if (!changed && !done) {
            WaitForADownloadToEnd(ended, rings);
        }
    }
    if (done && work_.afterwards) {
        failure_ = work_.afterwards(list_, [this] { return stopRequested_.load(); });
    }
}

void DownloadFileListThread::WaitForADownloadToEnd(uint32_t ended, uint32_t rings)
{
    // The downloads advance only when ticked: a request's steps follow each other within a step's
    // time rather than a pause's, and what ends off the ticks (a transfer, a stage) is ticked at
    // once.
    for (int step = 0; step < PauseSteps && manager_->GetEndedCount() == ended && !ReductionDue() &&
                        !stopRequested_.load();
         ++step) {
        SleepSecondsUnlessRung(PauseStepSeconds, manager_->GetActivity(), rings);
        rings = manager_->GetActivity().Rings();
        manager_->Tick();
    }
}

void DownloadFileListThread::AwaitWithdrawn()
{
    // A download past its last step that can be cancelled (a stage that inflates or patches) still
    // writes its file: the run ends once nothing of it is in flight any more.
    uint32_t rings = manager_->GetActivity().Rings();
    manager_->Tick();
    while (manager_->GetActiveCount() > 0 && !stopRequested_.load()) {
        SleepSecondsUnlessRung(PauseStepSeconds, manager_->GetActivity(), rings);
        rings = manager_->GetActivity().Rings();
        manager_->Tick();
    }
}

bool DownloadFileListThread::ReductionDue() const
{
    return manager_->GetErrorCount() > FailuresBeforeReduction && slotsInUse_ != 1;
}

void DownloadFileListThread::ReduceToOneSlot()
{
    WithdrawSlots();
    manager_->ResetErrorCount();
    manager_->Tick();
    slotsInUse_ = 1;
    DebugLog("Reducing active downloads. Current: %d", 1);
}

void DownloadFileListThread::WithdrawSlots()
{
    for (int32_t i = 0; i < slotsInUse_; ++i) {
        Slot& slot = slots_[static_cast<std::size_t>(i)];
        if (slot.expectedSize < 0) {
            continue;
        }
        manager_->CancelSlot(i);
        items_.Add(slot.item);
        itemsCounted_.Add(slot.bytesCounted);
        slot.bytesCounted = 0;
        slot.expectedSize = -1;
    }
}

bool DownloadFileListThread::Advance(int32_t index, bool& changed)
{
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    if (slot.expectedSize < 0) {
        if (items_.IsEmpty()) {
            return false;
        }
        const uint32_t last = items_.Count() - 1;
        // A download that this thread withdrew may still be inflated or patched in the slot, and
        // one of an earlier list may still be in flight under the next item's name: starting now
        // would be refused, and the slot's end would then count the new item as done.
        if (manager_->IsSlotActive(index) || manager_->IsDownloading(items_[last].FileName)) {
            return true;
        }
        slot.item = items_[last];
        slot.bytesCounted = itemsCounted_[last];
        items_.RemoveLast();
        itemsCounted_.RemoveLast();
        DownloadItem started;
        manager_->AddDownload(slot.item.FileName, index, true, &started);
        // A withdrawn item comes back with its choice, and is not counted twice.
        if (started.bUsePatch && !slot.item.bUsePatch) {
            bytesSpared_ += slot.item.GetDownloadSize() - started.GetDownloadSize();
            slot.item = std::move(started);
        }
        // What is fetched, as the step's total counts it: a patched file by its patch.
        slot.expectedSize = slot.item.GetDownloadSize();
        changed = true;
        return true;
    }
    if (manager_->IsSlotActive(index)) {
        int32_t bytes = slot.bytesCounted;
        manager_->GetSlotBytes(index, bytes);
        // A download started again counts from nothing, and a server may send more than the
        // table says: neither takes back or adds past what the slot may count.
        const int32_t counted = std::max(slot.bytesCounted, std::min(bytes, slot.expectedSize));
        bytesDone_ += counted - slot.bytesCounted;
        slot.bytesCounted = counted;
    } else {
        if (manager_->HasGivenUp(slot.item.FileName)) {
            givenUp_ = slot.item.FileName;
        } else {
            bytesDone_ += slot.expectedSize - slot.bytesCounted;
            if (manager_->IsDownloading(slot.item.FileName)) {
                staged_.Add(slot.item.FileName);
            }
        }
        slot.bytesCounted = 0;
        slot.expectedSize = -1;
        changed = true;
    }
    return true;
}

bool DownloadFileListThread::FollowStaged(bool& changed)
{
    if (staged_.IsEmpty()) {
        return false;
    }
    // Many files may wait to be placed, beside as many downloads: one look for all of them.
    const std::vector<bool> downloading = manager_->AreDownloading(staged_);
    for (uint32_t i = staged_.Count(); i-- > 0;) {
        const String& name = staged_[i];
        if (downloading[i]) {
            continue;
        }
        if (manager_->HasGivenUp(name)) {
            givenUp_ = name;
        }
        staged_.RemoveAt(i);
        changed = true;
    }
    return !staged_.IsEmpty();
}

} // namespace NexluminaBootStrapper
