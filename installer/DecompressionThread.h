#pragma once

#include "base/String.h"
#include "installer/DownloadStagePool.h"

namespace NexluminaBootStrapper {

struct ActiveDownload;

// Puts the finished downloads of the download manager that are no patches in place as soon as they
// are queued, newest first, several at once: a compressed file is inflated beside its installed
// file, a plain one was downloaded beside it, and either moves into place only once it has the
// listed MD5, taken from the bytes as they were written. Setting a record's bWritten is the last
// touch of it.
class DecompressionThread : public DownloadStagePool {
public:
    // Inflating is what limits an install of many files: this many run at once.
    static constexpr int Workers = 4;

    // done is rung after each record; it outlives the thread.
    DecompressionThread(const String& folder, Os::Alarm* done);

    void Run() override;
    void ProcessItem(const String& folder, ActiveDownload* download);

private:
    void RunStage(ActiveDownload* download) override { ProcessItem(folder_, download); }
    bool InstallPlainDownload(ActiveDownload& download, const String& destination);
    bool InflateInPlace(ActiveDownload& download, const String& destination);

    String folder_;
};

} // namespace NexluminaBootStrapper
