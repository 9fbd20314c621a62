#include "tests/installer/PlatformDoubles.h"

#include "platform/Clock.h"
#include "platform/DebugOutputCapture.h"
#include "platform/ManualClock.h"

#include <algorithm>

namespace NexluminaBootStrapper::Testing {

struct ManualTime::Installed {
    explicit Installed(double start) : clock(start) {}

    Os::ManualClock clock;
    Os::ScopedTimeSource scope{clock};
};

ManualTime::ManualTime(double startSeconds) : installed_(std::make_unique<Installed>(startSeconds)) {}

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
    const std::vector<std::string> lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace NexluminaBootStrapper::Testing
