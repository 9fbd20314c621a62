#pragma once

#include "tests/support/ThreadCpuClock.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace NexluminaBootStrapper::Testing {

// Times one run of a fuzz target, from its making to its end, and keeps the slowest run of the
// process, which is told on standard error as the process ends: how near the target comes to the
// time limit of one input, its seeds included, on the wall and in CPU time (which other work on the
// machine does not change).
class SlowestFuzzInput {
public:
    explicit SlowestFuzzInput(std::size_t bytes) : bytes_(bytes) {}
    SlowestFuzzInput(const SlowestFuzzInput&) = delete;
    SlowestFuzzInput& operator=(const SlowestFuzzInput&) = delete;

    ~SlowestFuzzInput()
    {
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart_).count();
        Slowest& slowest = Kept();
        if (wall > slowest.wall) {
            slowest = {wall, CallingThreadCpuSeconds() - cpuStart_, bytes_};
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Slowest {
        double wall = -1;
        double cpu = 0;
        std::size_t bytes = 0;
    };

    static Slowest& Kept()
    {
        static Slowest slowest;
        static const bool told = (std::atexit(Tell) == 0);
        static_cast<void>(told);
        return slowest;
    }
    static void Tell()
    {
        const Slowest& slowest = Kept();
        std::fprintf(stderr, "Slowest input: %.3f s, %.3f s of CPU, %zu bytes\n", slowest.wall, slowest.cpu,
                     slowest.bytes);
    }

    std::size_t bytes_;
    double cpuStart_ = CallingThreadCpuSeconds();
    Clock::time_point wallStart_ = Clock::now();
};

} // namespace NexluminaBootStrapper::Testing
