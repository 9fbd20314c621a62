/*
 * Takes finished downloads from the stage pool and readies each for its place in the install
 * folder. A compressed body is inflated into a staging file first, while a plain one is passed on
 * as it was downloaded. The placed callback made at the start of an item travels by move down
 * whichever path is taken, and is either handed on with the file or called here when inflating
 * fails.
 */
#include "installer/DecompressionThread.h"

#include "base/DebugLog.h"
#include "base/Md5.h"
#include "base/TextConversion.h"
#include "files/LocalFileManager.h"
#include "installer/ActiveDownload.h"
#include "installer/StagedFile.h"

#include <cerrno>
#include <utility>

namespace NexluminaBootStrapper {

DecompressionThread::DecompressionThread(const String& folder, StagedFilePlacer* placer, Os::Alarm* done)
    : DownloadStagePool(Workers, done), folder_(folder), placer_(placer)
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
    // Joined without a separator, so the folder has to end with one.
    const String destination = folder + download->Item.FileName;
    StagedFilePlacer::Placed placed =
        download->StageEnd(&ActiveDownload::bWritten, "RemoteFileDownloadManager::Tick: Wrote File", destination);
    if (download->bCompressed) {
        InflateInPlace(*download, destination, std::move(placed));
    } else {
        InstallPlainDownload(*download, destination, std::move(placed));
    }
}

void DecompressionThread::InstallPlainDownload(ActiveDownload& download, const String& destination,
                                               StagedFilePlacer::Placed placed)
{
    const DownloadItem& item = download.Item;
    const char* caller = "RemoteFileDownloadManager::Tick";
    // A client that does not hash what it writes leaves the file to be read.
    const String writtenMd5 = download.Client->GetDownloadedMd5();
    // With a hash from the download client, the file goes on with that hash to be compared with
    // the listed one.
    if (writtenMd5.IsEmpty()) {
        InstallStagedFile(*placer_, download.BodyPath, destination, item.MD5, caller, item.FileName, std::move(placed));
    } else {
        InstallWrittenFile(*placer_, download.BodyPath, destination, item.MD5, writtenMd5, caller, item.FileName,
                           std::move(placed));
    }
}

void DecompressionThread::InflateInPlace(ActiveDownload& download, const String& destination,
                                         StagedFilePlacer::Placed placed)
{
    const DownloadItem& item = download.Item;
    DebugLog("Downloaded Compressed file %s uncompressing (%d:%d)...", WideToAnsi(item.FileName.CStr()).Get(),
             item.CompressedFileSize, item.FileSize);
    // More than the listed size cannot be the listed file: inflating stops there.
    const String staged = StagingPathOf(destination);
    // Fed with the inflated bytes as they are written, which spares reading the staged file again.
    Md5 written;
    const int32_t inflated = LocalFileManager::InflateFile(download.BodyPath, staged, item.FileSize, &written);
    // Bad data says no system error; a staged file that could not take it does.
    const int error = inflated != 0 ? errno : 0;
    // Comes after errno was saved, since deleting may change it. The compressed body goes whether
    // or not the inflating succeeded.
    LocalFileManager::DeleteFile(download.BodyPath, false);
    if (inflated != 0) {
        DebugLog("DecompressionThread::ProcessItem: cannot inflate %s", WideToAnsi(item.FileName.CStr()).Get());
        LocalFileManager::DeleteFile(staged, false);
        // An empty text marks data that did not inflate, as opposed to a write that the system
        // refused. The partial staged file is already deleted by then.
        placed(false, error != 0 ? LocalFailureText(u"write", item.FileName, error) : String());
        return;
    }
    // Closes the hash, which has to happen before its hex text is taken below.
    written.Final();
    InstallWrittenFile(*placer_, staged, destination, item.MD5, written.ToHexString(),
                       "DecompressionThread::ProcessItem", item.FileName, std::move(placed));
}

} // namespace NexluminaBootStrapper
