#pragma once

#include "base/String.h"
#include "installer/DownloadStagePool.h"
#include "installer/StagedFilePlacer.h"

namespace NexluminaBootStrapper {

struct ActiveDownload;

// Applies the download manager's downloaded patches to their installed files, several at once:
// the new content is written beside the file and handed to the placer only once it has the listed
// MD5, taken from the bytes as they were written. Setting a record's bPatchApplied, once the file
// is in place or refused, is the last touch of it.
class PatchingThread : public DownloadStagePool {
public:
    // bzip2 is what a patch costs: this many are applied at once.
    static constexpr int Workers = 4;

    // The placer and done (rung after each record's stage) outlive the thread.
    PatchingThread(const String& folder, StagedFilePlacer* placer, Os::Alarm* done);

    void ProcessItem(ActiveDownload* download);

private:
    void RunStage(ActiveDownload* download) override { ProcessItem(download); }

    String folder_;
    StagedFilePlacer* placer_;
};

} // namespace NexluminaBootStrapper
