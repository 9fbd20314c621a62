#pragma once

#include "platform/ManualClock.h"
#include "tests/support/HangLimit.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace NexluminaBootStrapper::Testing {

// Runs frames while the program's clock is a manual clock that only the test moves, so that a frame
// that waits for a peer until a time-out on that clock would never return. A frame that has not
// returned within the hang limit is taken for one: the watch moves the clock far past every
// time-out, which lets the frame return, and tells the test that the frame waited.
class FrameWatch {
public:
    explicit FrameWatch(Os::ManualClock& clock) : clock_(clock) {}

    // False when the frame waited.
    bool Run(const std::function<void()>& frame)
    {
        bool returned = false;
        bool waited = false;
        std::mutex lock;
        std::condition_variable wake;
        std::thread watch([&] {
            std::unique_lock held(lock);
            if (!wake.wait_for(held, hangLimit, [&] { return returned; })) {
                waited = true;
                clock_.Advance(kFarSeconds);
            }
        });
        frame();
        {
            const std::lock_guard held(lock);
            returned = true;
        }
        wake.notify_one();
        watch.join();
        return !waited;
    }

private:
    static constexpr double kFarSeconds = 1e6;

    Os::ManualClock& clock_;
};

} // namespace NexluminaBootStrapper::Testing
