/*
 * Moves the slow last close of replaced files onto detached threads. Hold opens a file and counts
 * it in open_; when the Held goes out of scope its descriptor is queued in waiting_, and a thread
 * in Run closes it and lowers the count. One lock guards both the queue and the count.
 */
#include "installer/ReplacedFileCloser.h"

#include "files/LocalFileManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace NexluminaBootStrapper {

// The source is left with -1, so its destructor hands nothing over and the descriptor is closed
// once.
ReplacedFileCloser::Held::Held(Held&& other) noexcept
    : closer_(std::exchange(other.closer_, nullptr)), descriptor_(std::exchange(other.descriptor_, -1))
{
}

ReplacedFileCloser::Held::~Held()
{
    if (descriptor_ >= 0) {
        closer_->Close(descriptor_);
    }
}

ReplacedFileCloser& ReplacedFileCloser::Instance()
{
    // Never freed, and its threads never end: replaced files may be handed over until the process
    // ends, which closes whatever still waits.
    static ReplacedFileCloser* const closer = [] {
        auto* created = new ReplacedFileCloser;
        for (int thread = 0; thread < Threads; ++thread) {
            std::thread([created] { created->Run(); }).detach();
        }
        return created;
    }();
    return *closer;
}

ReplacedFileCloser::Held ReplacedFileCloser::Hold(const String& path)
{
    {
        const std::lock_guard hold(lock_);
        if (open_ >= MaxOpen) {
            return Held();
        }
        // Counted before the open, under the same lock as the test, so that callers opening at the
        // same time cannot pass MaxOpen together.
        ++open_;
    }
    const int descriptor = OpenRegularFile(ToSystemPath(path), O_RDONLY);
    if (descriptor < 0) {
        const std::lock_guard hold(lock_);
        // Gives the place back, and wakes WaitUntilClosed if this was the last one counted.
        Closed();
        return Held();
    }
    return Held(this, descriptor);
}

void ReplacedFileCloser::WaitUntilClosed()
{
    std::unique_lock hold(lock_);
    allClosed_.wait(hold, [&] { return waiting_.empty() && open_ == 0; });
}

void ReplacedFileCloser::Close(int descriptor)
{
    {
        const std::lock_guard hold(lock_);
        waiting_.push_back(descriptor);
    }
    queued_.notify_one();
}

void ReplacedFileCloser::Run()
{
    std::unique_lock hold(lock_);
    for (;;) {
        queued_.wait(hold, [&] { return !waiting_.empty(); });
        const int descriptor = waiting_.back();
        waiting_.pop_back();
        // The close may wait for the disk, so it runs without the lock; the descriptor stays
        // counted in open_ until it is done.
        hold.unlock();
        ::close(descriptor);
        hold.lock();
        Closed();
    }
}

void ReplacedFileCloser::Closed()
{
    // What waits to be closed is counted as open.
    if (--open_ == 0) {
        allClosed_.notify_all();
    }
}

} // namespace NexluminaBootStrapper
