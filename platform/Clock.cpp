#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace NexluminaBootStrapper::Os {
namespace {

class SteadyClock final : public TimeSource {
public:
    double NowSeconds() override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void SleepMilliseconds(uint32_t milliseconds) override
    {
        if (milliseconds == 0) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
    }
};

constinit NeverDestroyed<SteadyClock> steadyClock;
constinit InstalledService<TimeSource> installedClock{steadyClock.value};

} // namespace

TimeSource& CurrentTimeSource()
{
    return installedClock.Get();
}

TimeSource* ExchangeTimeSource(TimeSource* source)
{
    return installedClock.Exchange(source);
}

} // namespace NexluminaBootStrapper::Os
