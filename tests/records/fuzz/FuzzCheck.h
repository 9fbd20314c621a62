#pragma once

#include <cstdio>
#include <cstdlib>

namespace NexluminaBootStrapper::Testing {

// A failed check of a fuzz target: libFuzzer keeps the input that aborted.
inline void Check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

} // namespace NexluminaBootStrapper::Testing
