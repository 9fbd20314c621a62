#include "installer/DecompressionThread.h"

#include "base/DebugLog.h"
#include "base/Md5.h"
#include "base/TextConversion.h"
#include "files/LocalFileManager.h"
#include "installer/ActiveDownload.h"
#include "installer/StagedFile.h"

#include <cerrno>

namespace NexluminaBootStrapper {

DecompressionThread::DecompressionThread(const String& folder, Os::Alarm* done)
    : DownloadStagePool(Workers, done), folder_(folder)
{
}

void DecompressionThread::Run()
{
    DebugLog("DecompressionThread STARTING");
    DownloadStagePool::Run();
    DebugLog("DecompressionThread ENDING");
}

void DecompressionThread::ProcessItem(const String& folder, ActiveDownload* download)
{
    const DownloadItem& item = download->Item;
    const String destination = folder + item.FileName;
    const bool installed = download->bCompressed ? InflateInPlace(*download, destination)
                                                 : InstallPlainDownload(*download, destination);
    if (installed) {
        DebugLog("RemoteFileDownloadManager::Tick: Wrote File %s", WideToAnsi(destination.CStr()).Get());
    }
    download->bStageFailed = !installed;
    download->bWritten.store(true, std::memory_order_release);
}

bool DecompressionThread::InstallPlainDownload(ActiveDownload& download, const String& destination)
{
    const DownloadItem& item = download.Item;
    const char* caller = "RemoteFileDownloadManager::Tick";
    // A client that does not hash what it writes leaves the file to be read.
    const String writtenMd5 = download.Client->GetDownloadedMd5();
    return writtenMd5.IsEmpty() ? InstallStagedFile(download.BodyPath, destination, item.MD5, caller, item.FileName,
                                                    &download.Failure)
                                : InstallWrittenFile(download.BodyPath, destination, item.MD5, writtenMd5, caller,
                                                     item.FileName, &download.Failure);
}

bool DecompressionThread::InflateInPlace(ActiveDownload& download, const String& destination)
{
    const DownloadItem& item = download.Item;
    DebugLog("Downloaded Compressed file %s uncompressing (%d:%d)...", WideToAnsi(item.FileName.CStr()).Get(),
             item.CompressedFileSize, item.FileSize);
    // More than the listed size cannot be the listed file: inflating stops there.
    const String staged = StagingPathOf(destination);
    Md5 written;
    const int32_t inflated = LocalFileManager::InflateFile(download.BodyPath, staged, item.FileSize, &written);
    // Bad data says no system error; a staged file that could not take it does.
    const int error = inflated != 0 ? errno : 0;
    LocalFileManager::DeleteFile(download.BodyPath, false);
    if (inflated != 0) {
        DebugLog("DecompressionThread::ProcessItem: cannot inflate %s", WideToAnsi(item.FileName.CStr()).Get());
        LocalFileManager::DeleteFile(staged, false);
        if (error != 0) {
            download.Failure = LocalFailureText(u"write", item.FileName, error);
        }
        return false;
    }
    written.Final();
    return InstallWrittenFile(staged, destination, item.MD5, written.ToHexString(), "DecompressionThread::ProcessItem",
                              item.FileName, &download.Failure);
}

} // namespace NexluminaBootStrapper
