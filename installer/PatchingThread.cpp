#include "installer/PatchingThread.h"

#include "base/Array.h"
#include "base/DebugLog.h"
#include "base/TextConversion.h"
#include "installer/ActiveDownload.h"
#include "installer/BinaryPatchApplier.h"
#include "installer/LocalFileManager.h"
#include "installer/StagedFile.h"

namespace NexluminaBootStrapper {

PatchingThread::PatchingThread(ActiveDownload* download, const String& targetPath)
    : download_(download), targetPath_(targetPath)
{
}

void PatchingThread::Run()
{
    const DownloadItem& item = download_->Item;
    DebugLog("Downloaded Patch file %s ...", WideToAnsi(item.FileName.CStr()).Get());
    Array<uint8_t> patch;
    const String patched = PatchedPathOf(targetPath_);
    const bool installed = LocalFileManager::ReadFileBytes(patch, download_->Client->GetDownloadFilePath()) &&
                           WritePatchedFile(targetPath_, patch, patched) &&
                           InstallStagedFile(patched, targetPath_, item.MD5, "PatchingThread::Run()", item.FileName);
    if (installed) {
        DebugLog("PatchingThread::Run(): Wrote File %s", WideToAnsi(targetPath_.CStr()).Get());
    }
    download_->bStageFailed = !installed;
    finished_ = true;
    download_->bPatchApplied.store(true, std::memory_order_release);
}

} // namespace NexluminaBootStrapper
