#pragma once

#include "base/Thread.h"

#include <atomic>

namespace NexluminaBootStrapper {

// Resolves the waiting names of the resolver cache one per pass, in cache order: three look-ups
// each, then resolved or failed. It runs until the process ends unless stopped; a stop takes
// effect between look-ups and leaves the name waiting.
class HostResolveThread final : public Thread {
public:
    void Run() override;
    bool IsFinished() override { return finished_.load(); }
    void RequestStop() { keepRunning_.store(false); }

private:
    std::atomic<bool> finished_{false};
    std::atomic<bool> keepRunning_{true};
};

} // namespace NexluminaBootStrapper
