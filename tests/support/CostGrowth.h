#pragma once

#include "ThreadCpuClock.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace NexluminaBootStrapper::Testing {

// The CPU seconds of the calling thread that one call of work takes.
template <class Work>
double CpuSeconds(Work&& work)
{
    const double started = CallingThreadCpuSeconds();
    work();
    return CallingThreadCpuSeconds() - started;
}

// How many times the CPU time of work grows when its input grows from size to size * factor:
// about factor when the work costs time in its input's length, factor squared when in its square.
// makeInput(n) builds an input of about n bytes (outside the time counted); work(input) runs once.
// The two sizes are timed side by side in each of a few rounds, and the least round's growth
// counts: a busy neighbour on a shared core slows what runs meanwhile by a few times, and would
// pass for growth if one size were timed only in a quiet moment and the other only in a busy one.
template <class MakeInput, class Work>
double CostGrowth(MakeInput&& makeInput, Work&& work, std::size_t size, std::size_t factor = 16, int rounds = 5)
{
    const auto small = makeInput(size);
    const auto large = makeInput(size * factor);
    work(small); // a first call's one-time set-up would pass for the small size's cost
    double least = std::numeric_limits<double>::infinity();
    for (int round = 0; round < rounds; ++round) {
        const double smallSeconds = CpuSeconds([&] { work(small); });
        const double largeSeconds = CpuSeconds([&] { work(large); });
        least = std::min(least, largeSeconds / std::max(smallSeconds, 1e-6));
    }
    return least;
}

// The growth that CostGrowth may report for a factor of 16 and still count as linear: generous
// beside 16, far below the 256 of a square cost.
inline constexpr double linearGrowthBound = 40.0;

} // namespace NexluminaBootStrapper::Testing
