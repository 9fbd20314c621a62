#pragma once

#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace NexluminaBootStrapper::Testing {

// Test time that moves only when the test advances it. Sleeps really sleep (for their few
// milliseconds) and leave the time alone: the resolver and receiving threads sleep forever in
// their loops, and must not push the clock on by themselves.
class HeldClock final : public Os::TimeSource {
public:
    double NowSeconds() override { return now_.load(); }
    void SleepMilliseconds(uint32_t milliseconds) override
    {
        if (milliseconds == 0) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
    }
    void Advance(double seconds) { now_.fetch_add(seconds); }

private:
    std::atomic<double> now_{1000.0};
};

// One clock for the whole run: a thread that read the installed source just before a test put
// the system clock back may still call it.
inline HeldClock& SharedHeldClock()
{
    static HeldClock* const clock = new HeldClock;
    return *clock;
}

} // namespace NexluminaBootStrapper::Testing
