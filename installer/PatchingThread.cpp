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
#include <utility>

namespace NexluminaBootStrapper {

PatchingThread::PatchingThread(const String& folder, StagedFilePlacer* placer, Os::Alarm* done)
    : DownloadStagePool(Workers, done), folder_(folder), placer_(placer)
{
}

void PatchingThread::ProcessItem(ActiveDownload* download)
{
    const DownloadItem& item = download->Item;
    const String target = folder_ + item.FileName;
    DebugLog("Downloaded Patch file %s ...", WideToAnsi(item.FileName.CStr()).Get());
    StagedFilePlacer::Placed placed =
        download->StageEnd(&ActiveDownload::bPatchApplied, "PatchingThread::Run(): Wrote File", target);
    Array<uint8_t> patch;
    const bool read = LocalFileManager::ReadFileBytes(patch, download->BodyPath);
    LocalFileManager::DeleteFile(download->BodyPath, false);
    const String patched = PatchedPathOf(target);
    Md5 written;
    if (!read || !WritePatchedFile(target, patch, patched, &written)) {
        // A patch that does not apply says no system error; a patched file that could not be written does.
        placed(false, read && errno != 0 ? LocalFailureText(u"write", item.FileName, errno) : String());
        return;
    }
    written.Final();
    InstallWrittenFile(*placer_, patched, target, item.MD5, written.ToHexString(), "PatchingThread::Run()",
                       item.FileName, std::move(placed));
}

} // namespace NexluminaBootStrapper
