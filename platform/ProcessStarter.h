#pragma once

#include "platform/ReplaceableService.h"

#include <future>
#include <optional>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Os {

// What a run to its end produced: the exit code (128 + the signal number when a signal ended it)
// and everything the program wrote to its standard output.
struct CapturedRun {
    int exitCode = 0;
    std::string output;
};

// How long a program asked to end by SIGTERM has, on the installed clock, before SIGKILL ends it.
inline constexpr double secondsToEndBeforeKill = 3.0;

// Starting other programs. Never through a shell: arguments[0] is the program and the whole vector
// is its argument vector. A child gets descriptors 0 to 2 only, inherits the environment and the
// current folder, and is reaped when it ends whether or not anyone waits for it.
class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // arguments[0] is the exact path of the program. Does not wait. Gives the future exit code, or
    // nothing when the program could not be started.
    virtual std::optional<std::shared_future<int>> Start(const std::vector<std::string>& arguments) = 0;
    // arguments[0] is a program name looked up on PATH. Waits for the program to end and its output
    // to close; nothing when it could not be started. Once the program has been asked to end
    // (EndRequested) it starts nothing, and a program that runs meanwhile is ended, so a dialog goes
    // with the signal: SIGTERM, then SIGKILL if it still runs secondsToEndBeforeKill later. After
    // such an end the call returns as soon as the program has ended, whatever still holds its
    // output (a process it left behind). A program that has ended is never signalled.
    virtual std::optional<CapturedRun> RunCapturingOutput(const std::vector<std::string>& arguments) = 0;
};

ProcessStarter& CurrentProcessStarter();
ProcessStarter* ExchangeProcessStarter(ProcessStarter* starter);

using ScopedProcessStarter = ScopedOverride<ProcessStarter, ExchangeProcessStarter>;

} // namespace NexluminaBootStrapper::Os
