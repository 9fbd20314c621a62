#include "installer/DecompressionThread.h"

#include "base/DebugLog.h"
#include "base/Md5.h"
#include "base/TextConversion.h"
#include "installer/ActiveDownload.h"
#include "installer/LocalFileManager.h"
#include "installer/StagedFile.h"

namespace NexluminaBootStrapper {

DecompressionThread::DecompressionThread(const String& folder) : folder_(folder) {}

void DecompressionThread::Enqueue(ActiveDownload* download)
{
    {
        const std::lock_guard hold(queueLock_);
        queue_.Add(download);
    }
    queued_.notify_one();
}

void DecompressionThread::Stop()
{
    {
        const std::lock_guard hold(queueLock_);
        running_ = false;
    }
    queued_.notify_all();
}

void DecompressionThread::Run()
{
    DebugLog("DecompressionThread STARTING");
    std::vector<std::thread> helpers;
    for (int helper = 1; helper < Workers; ++helper) {
        helpers.emplace_back([this] { Work(); });
    }
    Work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    DebugLog("DecompressionThread ENDING");
    finished_ = true;
}

void DecompressionThread::Work()
{
    while (ActiveDownload* download = WaitForNewest()) {
        ProcessItem(folder_, download);
    }
}

ActiveDownload* DecompressionThread::WaitForNewest()
{
    std::unique_lock hold(queueLock_);
    queued_.wait(hold, [&] { return !running_ || !queue_.IsEmpty(); });
    if (!running_) {
        return nullptr;
    }
    ActiveDownload* newest = queue_[queue_.Count() - 1];
    queue_.RemoveLast();
    return newest;
}

void DecompressionThread::ProcessItem(const String& folder, ActiveDownload* download)
{
    const DownloadItem& item = download->Item;
    const String destination = folder + item.FileName;
    const bool installed = download->bCompressed ? InflateInPlace(*download, destination)
                                                 : InstallStagedFile(download->Client->GetDownloadFilePath(), destination,
                                                                     item.MD5, "RemoteFileDownloadManager::Tick",
                                                                     item.FileName);
    if (installed) {
        DebugLog("RemoteFileDownloadManager::Tick: Wrote File %s", WideToAnsi(destination.CStr()).Get());
    }
    download->bStageFailed = !installed;
    download->bWritten.store(true, std::memory_order_release);
}

bool DecompressionThread::InflateInPlace(const ActiveDownload& download, const String& destination)
{
    const DownloadItem& item = download.Item;
    DebugLog("Downloaded Compressed file %s uncompressing (%d:%d)...", WideToAnsi(item.FileName.CStr()).Get(),
             item.CompressedFileSize, item.FileSize);
    // More than the listed size cannot be the listed file: inflating stops there.
    const String staged = StagingPathOf(destination);
    Md5 written;
    if (LocalFileManager::InflateFile(download.Client->GetDownloadFilePath(), staged, item.FileSize, &written) != 0) {
        DebugLog("DecompressionThread::ProcessItem: cannot inflate %s", WideToAnsi(item.FileName.CStr()).Get());
        LocalFileManager::DeleteFile(staged, false);
        return false;
    }
    written.Final();
    return InstallWrittenFile(staged, destination, item.MD5, written.ToHexString(), "DecompressionThread::ProcessItem",
                              item.FileName);
}

} // namespace NexluminaBootStrapper
