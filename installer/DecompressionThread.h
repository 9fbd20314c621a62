#pragma once

#include "base/String.h"
#include "installer/DownloadStagePool.h"
#include "installer/StagedFilePlacer.h"

namespace NexluminaBootStrapper {

struct ActiveDownload;

// Readies the finished downloads of the download manager that are no patches as soon as they are
// queued, newest first, several at once: a compressed file is inflated beside its installed file,
// a plain one was downloaded beside it, and either is handed to the placer only once it has the
// listed MD5, taken from the bytes as they were written. Setting a record's bWritten, once the
// file is in place or refused, is the last touch of it.
class DecompressionThread : public DownloadStagePool {
public:
    // Inflating is what limits an install of many files: this many run at once.
    static constexpr int Workers = 4;

    // The placer and done (rung after each record's stage) outlive the thread.
    DecompressionThread(const String& folder, StagedFilePlacer* placer, Os::Alarm* done);

    void Run() override;
    void ProcessItem(const String& folder, ActiveDownload* download);

private:
    void RunStage(ActiveDownload* download) override { ProcessItem(folder_, download); }
    void InstallPlainDownload(ActiveDownload& download, const String& destination,
                              StagedFilePlacer::Placed placed);
    void InflateInPlace(ActiveDownload& download, const String& destination, StagedFilePlacer::Placed placed);

    String folder_;
    StagedFilePlacer* placer_;
};

} // namespace NexluminaBootStrapper
