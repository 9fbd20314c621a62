#pragma once

#include "platform/Clock.h"

#include <mutex>

namespace NexluminaBootStrapper::Os {

// Test clock: time moves only when a test advances it or when someone sleeps. A sleep returns at
// once after moving the shared time on by its own length, so no thread ever blocks in it and every
// sleeper sees at least its length pass; a sleep until a deadline moves the time on to exactly the
// deadline. A yield lets a tenth of a millisecond pass, so loops that yield until a deadline still
// end.
class ManualClock final : public TimeSource {
public:
    static constexpr double yieldSeconds = 0.0001;

    explicit ManualClock(double startSeconds = 0.0) : now_(startSeconds) {}

    double NowSeconds() override;
    void SleepMilliseconds(uint32_t milliseconds) override;
    void SleepUntilSeconds(double deadline) override;
    void Advance(double seconds);

private:
    std::mutex lock_;
    double now_;
};

} // namespace NexluminaBootStrapper::Os
