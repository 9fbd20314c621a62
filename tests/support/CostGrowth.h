#pragma once

#include "ThreadCpuClock.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace NexluminaBootStrapper::Testing {

// The CPU seconds of the calling thread that one call of work takes: the least of a few calls, so
// that a cold first call or a page fault storm does not count as the work's cost.
template <class Work>
double LeastCpuSeconds(Work&& work, int calls = 3)
{
    double least = std::numeric_limits<double>::infinity();
    for (int call = 0; call < calls; ++call) {
        const double started = CallingThreadCpuSeconds();
        work();
        least = std::min(least, CallingThreadCpuSeconds() - started);
    }
    return least;
}

// How many times the CPU time of work grows when its input grows from size to size * factor:
// about factor when the work costs time in its input's length, factor squared when in its square.
// makeInput(n) builds an input of about n bytes (outside the time counted); work(input) runs once.
template <class MakeInput, class Work>
double CostGrowth(MakeInput&& makeInput, Work&& work, std::size_t size, std::size_t factor = 16)
{
    const auto small = makeInput(size);
    const auto large = makeInput(size * factor);
    const double smallSeconds = LeastCpuSeconds([&] { work(small); });
    const double largeSeconds = LeastCpuSeconds([&] { work(large); });
    return largeSeconds / std::max(smallSeconds, 1e-6);
}

// The growth that CostGrowth may report for a factor of 16 and still count as linear: generous
// beside 16, far below the 256 of a square cost.
inline constexpr double linearGrowthBound = 40.0;

} // namespace NexluminaBootStrapper::Testing
