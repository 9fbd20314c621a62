#pragma once

#include "base/String.h"
#include "base/Thread.h"

#include <atomic>

namespace NexluminaBootStrapper {

struct ActiveDownload;

// Applies one downloaded patch to its installed file: the new content is written beside the file
// and put in place only once it has the listed MD5. Owned by the download's record; setting the
// record's bPatchApplied is its last touch of the record and of itself.
class PatchingThread : public Thread {
public:
    PatchingThread(ActiveDownload* download, const String& targetPath);

    void Run() override;
    bool IsFinished() override { return finished_.load(); }

private:
    std::atomic<bool> finished_{false};
    ActiveDownload* download_;
    String targetPath_;
};

} // namespace NexluminaBootStrapper
