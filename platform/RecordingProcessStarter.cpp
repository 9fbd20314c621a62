#include "platform/RecordingProcessStarter.h"

namespace NexluminaBootStrapper::Os {

std::optional<std::shared_future<int>> RecordingProcessStarter::Start(const std::vector<std::string>& arguments)
{
    const std::lock_guard guard(lock_);
    started_.push_back(arguments);
    if (!startSucceeds_) {
        return std::nullopt;
    }
    std::promise<int> exit;
    exit.set_value(0);
    return exit.get_future().share();
}

std::optional<CapturedRun> RecordingProcessStarter::RunCapturingOutput(const std::vector<std::string>& arguments)
{
    const std::lock_guard guard(lock_);
    ran_.push_back(arguments);
    return capturedRun_;
}

void RecordingProcessStarter::SetStartSucceeds(bool succeeds)
{
    const std::lock_guard guard(lock_);
    startSucceeds_ = succeeds;
}

void RecordingProcessStarter::SetCapturedRun(std::optional<CapturedRun> run)
{
    const std::lock_guard guard(lock_);
    capturedRun_ = std::move(run);
}

std::vector<std::vector<std::string>> RecordingProcessStarter::Started() const
{
    const std::lock_guard guard(lock_);
    return started_;
}

std::vector<std::vector<std::string>> RecordingProcessStarter::Ran() const
{
    const std::lock_guard guard(lock_);
    return ran_;
}

} // namespace NexluminaBootStrapper::Os
