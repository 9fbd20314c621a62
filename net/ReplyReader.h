#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace NexluminaBootStrapper {

class ReplyReading;
class WebResponse;

// The thread that does a task queue's work with replies that costs in their length, off the main
// thread: it reads them, and frees them once delivered. One piece at a time, in the order handed
// over. A reading whose request was deleted while it waited is passed over; when the reader ends,
// the piece in progress is finished first, and nothing of it is handed back.
class ReplyReader {
public:
    // The thread's name as the system lists it (for debuggers and profilers).
    static constexpr char Name[] = "ReplyReader";

    ReplyReader();
    ReplyReader(const ReplyReader&) = delete;
    ReplyReader& operator=(const ReplyReader&) = delete;
    ~ReplyReader();

    // Runs the reading's steps on the thread, once the work handed before is done.
    void Read(const std::shared_ptr<ReplyReading>& reading);
    // Frees the reply on the thread: a tree of millions of values takes its time to free.
    void Free(std::unique_ptr<WebResponse> response);

private:
    void Hand(std::function<void()> work);
    void Run();
    // The next piece of work; empty once the reader ends.
    std::function<void()> Next();

    std::mutex lock_;
    std::condition_variable handedOver_;
    // Guarded by lock_.
    std::deque<std::function<void()>> work_;
    bool ending_ = false;
    // Declared last: it starts once everything it reads is there.
    std::thread thread_;
};

} // namespace NexluminaBootStrapper
