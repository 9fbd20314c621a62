#pragma once

#include <chrono>

namespace NexluminaBootStrapper::Testing {

// How long a test waits for something that must happen before it calls the wait a hang. The limit
// only ends a test that would otherwise never finish, so it lies far beyond what any step takes on a
// loaded two-core machine; what a test checks is what happened, never how soon.
inline constexpr std::chrono::seconds hangLimit{120};

} // namespace NexluminaBootStrapper::Testing
