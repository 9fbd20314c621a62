#pragma once

#include "platform/ProcessStarter.h"

#include <mutex>

namespace NexluminaBootStrapper::Os {

// Test double: starts nothing, records every argument vector and answers as scripted. Started
// programs end at once with exit code 0.
class RecordingProcessStarter final : public ProcessStarter {
public:
    std::optional<std::shared_future<int>> Start(const std::vector<std::string>& arguments) override;
    std::optional<CapturedRun> RunCapturingOutput(const std::vector<std::string>& arguments) override;

    // Whether Start reports success (true unless set otherwise).
    void SetStartSucceeds(bool succeeds);
    // What RunCapturingOutput answers; nothing (the default) means the program is not installed.
    void SetCapturedRun(std::optional<CapturedRun> run);

    std::vector<std::vector<std::string>> Started() const;
    std::vector<std::vector<std::string>> Ran() const;

private:
    mutable std::mutex lock_;
    bool startSucceeds_ = true;
    std::optional<CapturedRun> capturedRun_;
    std::vector<std::vector<std::string>> started_;
    std::vector<std::vector<std::string>> ran_;
};

} // namespace NexluminaBootStrapper::Os
