#pragma once

#include "base/String.h"
#include "installer/DownloadStagePool.h"

namespace NexluminaBootStrapper {

struct ActiveDownload;

// Applies the download manager's downloaded patches to their installed files, several at once:
// the new content is written beside the file and put in place only once it has the listed MD5,
// taken from the bytes as they were written. Setting a record's bPatchApplied is the last touch
// of it.
class PatchingThread : public DownloadStagePool {
public:
    // bzip2 is what a patch costs: this many are applied at once.
    static constexpr int Workers = 4;

    // done is rung after each record; it outlives the thread.
    PatchingThread(const String& folder, Os::Alarm* done);

    void ProcessItem(ActiveDownload* download);

private:
    void RunStage(ActiveDownload* download) override { ProcessItem(download); }

    String folder_;
};

} // namespace NexluminaBootStrapper
