#include "installer/PatchingThread.h"

#include "base/Array.h"
#include "base/DebugLog.h"
#include "base/Md5.h"
#include "base/TextConversion.h"
#include "files/LocalFileManager.h"
#include "installer/ActiveDownload.h"
#include "installer/BinaryPatchApplier.h"
#include "installer/StagedFile.h"

#include <cerrno>

namespace NexluminaBootStrapper {

PatchingThread::PatchingThread(const String& folder, Os::Alarm* done)
    : DownloadStagePool(Workers, done), folder_(folder)
{
}

void PatchingThread::ProcessItem(ActiveDownload* download)
{
    const DownloadItem& item = download->Item;
    const String target = folder_ + item.FileName;
    DebugLog("Downloaded Patch file %s ...", WideToAnsi(item.FileName.CStr()).Get());
    Array<uint8_t> patch;
    const bool read = LocalFileManager::ReadFileBytes(patch, download->BodyPath);
    LocalFileManager::DeleteFile(download->BodyPath, false);
    const String patched = PatchedPathOf(target);
    Md5 written;
    bool installed = read && WritePatchedFile(target, patch, patched, &written);
    // A patch that does not apply says no system error; a patched file that could not be written does.
    if (read && !installed && errno != 0) {
        download->Failure = LocalFailureText(u"write", item.FileName, errno);
    }
    if (installed) {
        written.Final();
        installed = InstallWrittenFile(patched, target, item.MD5, written.ToHexString(), "PatchingThread::Run()",
                                       item.FileName, &download->Failure);
    }
    if (installed) {
        DebugLog("PatchingThread::Run(): Wrote File %s", WideToAnsi(target.CStr()).Get());
    }
    download->bStageFailed = !installed;
    download->bPatchApplied.store(true, std::memory_order_release);
}

} // namespace NexluminaBootStrapper
