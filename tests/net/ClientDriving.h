#pragma once

#include "tests/support/HangLimit.h"

#include <chrono>
#include <thread>

namespace NexluminaBootStrapper::Testing {

// Calls step until it returns true, for at most limit of real time; false when it never did.
template <class Step>
bool Eventually(Step step, std::chrono::milliseconds limit = hangLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!step()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace NexluminaBootStrapper::Testing
