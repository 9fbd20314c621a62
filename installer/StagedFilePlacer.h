#pragma once

#include "base/String.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace NexluminaBootStrapper {

namespace Os {
class Alarm;
}

// Puts staged files in place with their ".INFO" records on a thread of its own, in batches, so
// that the syncs that make them durable are waited for together and beside the work that stages
// the next files, never after each file. A batch takes every file handed over meanwhile: the
// bytes of each (their writeback begun as they were written) are waited for, then its old ".INFO"
// goes and it is renamed into place, then each folder of the batch is synced once, and only then
// is each file's new ".INFO" written. A record needs no sync of its own: it names content whose
// bytes and name are on the disk already, one that a cut leaves torn or empty matches no digest,
// and the install syncs its file system before it records the version. At every moment, also
// after a cut, a target holds its old or its new content, and a ".INFO" beside it never names
// content it lacks. The object's end puts whatever was handed over in place first.
class StagedFilePlacer {
public:
    // Files handed over that no batch has taken yet, at most; past that Place waits, so that what
    // waits for the disk stays bounded.
    static constexpr std::size_t MaxWaiting = 64;

    // What became of one file: in place with its record, or not, with what the install folder
    // refused (LocalFailureText) or nothing when the content itself was wrong. Runs on the placer's
    // thread, or on the caller's when the file is refused before it is handed over.
    using Placed = std::function<void(bool installed, const String& failure)>;

    // done, when given, is rung after each batch; it outlives the placer.
    explicit StagedFilePlacer(Os::Alarm* done = nullptr);
    ~StagedFilePlacer();
    StagedFilePlacer(const StagedFilePlacer&) = delete;
    StagedFilePlacer& operator=(const StagedFilePlacer&) = delete;

    // The staged file, whose MD5 is md5, is to take the target's place; fileName names it in the
    // failure, and a refusal's debug line begins with caller. placed may be empty.
    void Place(const String& staged, const String& target, const String& md5, const char* caller,
               const String& fileName, Placed placed);
    // Returns once every file handed over so far is in place or refused.
    void WaitUntilPlaced();
    // Returns once no file handed over under that staged path is still to be placed: a caller that
    // may stage the same name again waits here before it writes there.
    void WaitUntilFree(const String& staged);

private:
    struct File {
        String staged;
        // staged as the system takes it.
        std::string systemStaged;
        String target;
        String md5;
        const char* caller;
        String fileName;
        Placed placed;
        bool installed = true;
        String failure;
    };

    void Run();
    static void PlaceBatch(std::vector<File>& batch);
    // The file is not put in place: why, from errno, and its staged file goes.
    static void Refuse(File& file, const char16_t* action, const String& name);
    static void PutInPlace(File& file);
    static void SyncFolders(std::vector<File>& batch);

    Os::Alarm* const done_;
    std::mutex lock_;
    // The thread waits for files or the end, Place for room, WaitUntilPlaced for the last batch.
    std::condition_variable handedOver_;
    std::condition_variable taken_;
    std::condition_variable placed_;
    std::vector<File> waiting_;
    // The staged paths, as the system takes them, of the files handed over and not yet placed.
    std::unordered_multiset<std::string> staged_;
    bool placing_ = false;
    bool ending_ = false;
    // Started with the first file.
    std::thread thread_;
};

} // namespace NexluminaBootStrapper
