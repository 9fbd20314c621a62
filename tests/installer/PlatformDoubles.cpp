/*
 * Backs the scope-bound test doubles with the platform layer's own clock and debug output capture.
 * ManualTime owns a clock that is installed as the time source while the object lives;
 * OnlyAdvanceMovesIt flips a flag in that clock, which each sleep reads to choose between moving
 * the manual time and really waiting. CapturedLog forwards its queries to a capture it owns.
 */
#include "tests/installer/PlatformDoubles.h"

#include "platform/Clock.h"
#include "platform/DebugOutputCapture.h"
#include "platform/ManualClock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace NexluminaBootStrapper::Testing {

namespace {

// The manual clock, whose sleeps move the time on; or, while held, one that only Advance moves,
// whose sleeps wait on the system's clock.
class HoldableClock final : public Os::TimeSource {
public:
    explicit HoldableClock(double start) : clock_(start) {}

    double NowSeconds() override { return clock_.NowSeconds(); }
    void SleepMilliseconds(uint32_t milliseconds) override
    {
        if (!held_.load()) {
            clock_.SleepMilliseconds(milliseconds);
        } else if (milliseconds == 0) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
    }
    // Held, as a source that cannot wait for a point in time does: the whole milliseconds left.
    void SleepUntilSeconds(double deadline) override
    {
        if (held_.load()) {
            TimeSource::SleepUntilSeconds(deadline);
        } else {
            clock_.SleepUntilSeconds(deadline);
        }
    }
    // Held, a ring ends the sleep early.
    void SleepMillisecondsUnlessRung(uint32_t milliseconds, const Os::Alarm& alarm, uint32_t seen) override
    {
        if (held_.load() && milliseconds > 0) {
            // The wait takes seconds, so 250 ms becomes 0.25; dividing by an integer 1000 would
            // make it 0.
            alarm.WaitUnlessRung(seen, milliseconds / 1000.0);
        } else {
            TimeSource::SleepMillisecondsUnlessRung(milliseconds, alarm, seen);
        }
    }

    void Advance(double seconds) { clock_.Advance(seconds); }
    void Hold(bool held) { held_ = held; }

private:
    Os::ManualClock clock_;
    // Atomic because one thread may switch it while others sleep; a sleep already begun keeps the
    // branch it took.
    std::atomic<bool> held_{false};
};

} // namespace

struct ManualTime::Installed {
    explicit Installed(double start) : clock(start) {}

    HoldableClock clock;
    // Declared after the clock it refers to, so it is constructed after it and destroyed before
    // it.
    Os::ScopedTimeSource scope{clock};
};

ManualTime::OnlyAdvanceMovesIt::OnlyAdvanceMovesIt(ManualTime& time) : time_(time)
{
    time_.installed_->clock.Hold(true);
}

ManualTime::OnlyAdvanceMovesIt::~OnlyAdvanceMovesIt()
{
    // Clears the flag rather than restoring an earlier value, so these scopes are not meant to
    // nest.
    time_.installed_->clock.Hold(false);
}

ManualTime::ManualTime(double startSeconds) : installed_(std::make_unique<Installed>(startSeconds)) {}

// Defaulted here, where Installed is complete, as unique_ptr needs to delete it.
ManualTime::~ManualTime() = default;

void ManualTime::Advance(double seconds)
{
    installed_->clock.Advance(seconds);
}

struct CapturedLog::Installed {
    Os::DebugOutputCapture capture;
};

CapturedLog::CapturedLog() : installed_(std::make_unique<Installed>()) {}

CapturedLog::~CapturedLog() = default;

std::string CapturedLog::Text() const
{
    return installed_->capture.Text();
}

std::vector<std::string> CapturedLog::Lines() const
{
    return installed_->capture.Lines();
}

bool CapturedLog::Has(const std::string& line) const
{
    // One local copy, so that both iterators below belong to the same vector; only a whole line
    // matches, not part of one.
    const std::vector<std::string> lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace NexluminaBootStrapper::Testing
