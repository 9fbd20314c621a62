#pragma once

#include "base/String.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace NexluminaBootStrapper {

// Frees the content of files that the installer replaces or deletes on threads of its own. Where
// the file system hands freed blocks back to the disk at once, freeing a file's blocks waits for
// the disk, and the rename or delete that drops a file's last name would wait with it: a file
// held open across that call is freed only when its descriptor closes, here.
class ReplacedFileCloser {
public:
    // Descriptors held or waiting at most; past that a file is freed where it is replaced.
    static constexpr std::size_t MaxOpen = 256;
    static constexpr int Threads = 2;

    // Keeps its file's content alive until it goes out of scope, then hands it to the closer.
    class Held {
    public:
        Held() = default;
        Held(ReplacedFileCloser* closer, int descriptor) : closer_(closer), descriptor_(descriptor) {}
        Held(Held&& other) noexcept;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        Held& operator=(Held&&) = delete;
        ~Held();

        bool IsHeld() const { return descriptor_ >= 0; }

    private:
        ReplacedFileCloser* closer_ = nullptr;
        int descriptor_ = -1;
    };

    static ReplacedFileCloser& Instance();

    // Nothing held when the file cannot be opened, is no regular file or too many are open already.
    Held Hold(const String& path);
    // Returns once nothing is held any more and every descriptor handed over is closed.
    void WaitUntilClosed();

private:
    ReplacedFileCloser() = default;
    void Close(int descriptor);
    void Run();
    // Under the lock: one fewer open, and the end of WaitUntilClosed's wait when it was the last.
    void Closed();

    std::mutex lock_;
    // The closing threads wait for a descriptor, WaitUntilClosed for the last to close: each is
    // woken only for what it waits for.
    std::condition_variable queued_;
    std::condition_variable allClosed_;
    std::vector<int> waiting_;
    // Held, waiting or being closed.
    std::size_t open_ = 0;
};

} // namespace NexluminaBootStrapper
