#pragma once

#include <time.h>

namespace NexluminaBootStrapper::Testing {

// The CPU seconds that the calling thread has used so far. A test that checks that some work ends in
// little time bounds this, not the time on the wall: other work on the machine does not change it.
inline double CallingThreadCpuSeconds()
{
    timespec used{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

} // namespace NexluminaBootStrapper::Testing
