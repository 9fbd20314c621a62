#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

namespace NexluminaBootStrapper::Testing {

// The most resident memory the process has held since it started or since the last
// ResetPeakResidentBytes, in bytes (the kernel's VmHWM).
inline std::size_t PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            std::istringstream fields(line.substr(6));
            std::size_t kilobytes = 0;
            fields >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

// Lowers the peak to what the process holds now, so that a test's peak is its own.
inline void ResetPeakResidentBytes()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace NexluminaBootStrapper::Testing
