#pragma once

#include "platform/Clock.h"
#include "platform/ManualClock.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace NexluminaBootStrapper::Testing {

// Test time of the thread that runs the tests: its sleeps move the time on at once by their
// length, as a manual clock's do, and a test may advance it. The sleeps of every other thread
// really sleep and leave the time alone, so that the resolver and receiving threads, which sleep
// in their loops for as long as the process lives once a test has started them, never push it on.
class MainThreadClock final : public Os::TimeSource {
public:
    double NowSeconds() override { return clock_.NowSeconds(); }
    void SleepMilliseconds(uint32_t milliseconds) override
    {
        if (std::this_thread::get_id() == owner_) {
            clock_.SleepMilliseconds(milliseconds);
        } else if (milliseconds == 0) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
    }
    void Advance(double seconds) { clock_.Advance(seconds); }

private:
    Os::ManualClock clock_{100.0};
    const std::thread::id owner_ = std::this_thread::get_id();
};

// One clock for the whole run, made by the thread that runs the tests: a thread that read the
// installed source just before a test put the system clock back may still call it.
inline MainThreadClock& SharedMainThreadClock()
{
    static MainThreadClock* const clock = new MainThreadClock;
    return *clock;
}

} // namespace NexluminaBootStrapper::Testing
