#include "launcher/StartupFrames.h"

#include "launcher/FrameRateLimiter.h"
#include "launcher/LauncherWindow.h"
#include "platform/Clock.h"

#include <atomic>
#include <limits>
#include <thread>

namespace NexluminaBootStrapper {
namespace {

// The time source while a window starts: the one it replaced, with frames of the window before
// the sleeps of the window's thread.
class FramingTimeSource final : public Os::TimeSource {
public:
    // Installs itself and runs the window's first frame.
    void Attach(LauncherWindow& window)
    {
        Os::TimeSource& previous = Os::CurrentTimeSource();
        previous_.store(&previous);
        thread_.store(std::this_thread::get_id());
        window_.store(&window);
        lastFrame_ = -std::numeric_limits<double>::infinity();
        Os::ExchangeTimeSource(this);
        RunFrameWhenDue(window, previous);
    }
    void Detach()
    {
        Os::ExchangeTimeSource(previous_.load());
        window_.store(nullptr);
    }

    double NowSeconds() override { return previous_.load()->NowSeconds(); }
    void SleepMilliseconds(uint32_t milliseconds) override
    {
        Os::TimeSource& previous = *previous_.load();
        LauncherWindow* window = WindowOfThisThread();
        // A yield is a step of a busy wait, too short for a frame.
        if (window == nullptr || milliseconds == 0) {
            previous.SleepMilliseconds(milliseconds);
            return;
        }
        const double deadline = previous.NowSeconds() + milliseconds / 1000.0;
        RunFrameWhenDue(*window, previous);
        previous.SleepUntilSeconds(deadline);
    }
    void SleepUntilSeconds(double deadline) override
    {
        Os::TimeSource& previous = *previous_.load();
        if (LauncherWindow* window = WindowOfThisThread()) {
            RunFrameWhenDue(*window, previous);
        }
        previous.SleepUntilSeconds(deadline);
    }

private:
    void RunFrameWhenDue(LauncherWindow& window, Os::TimeSource& clock)
    {
        const double now = clock.NowSeconds();
        if (now - lastFrame_ >= FrameRateLimiter::frameSeconds) {
            lastFrame_ = now;
            window.RunStartingFrame();
        }
    }
    LauncherWindow* WindowOfThisThread() const
    {
        return std::this_thread::get_id() == thread_.load() ? window_.load() : nullptr;
    }

    std::atomic<Os::TimeSource*> previous_{nullptr};
    std::atomic<std::thread::id> thread_;
    std::atomic<LauncherWindow*> window_{nullptr};
    // The window's thread only.
    double lastFrame_ = 0.0;
};

// Never destroyed: a thread that read the installed source just before it was taken out may
// still call it.
FramingTimeSource& ProcessFramingSource()
{
    static FramingTimeSource* const source = new FramingTimeSource;
    return *source;
}

} // namespace

StartupFrames::StartupFrames(LauncherWindow& window)
{
    ProcessFramingSource().Attach(window);
}

StartupFrames::~StartupFrames()
{
    ProcessFramingSource().Detach();
}

} // namespace NexluminaBootStrapper
