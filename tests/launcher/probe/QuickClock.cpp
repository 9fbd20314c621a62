// Linked into the launcher's own program for the tests that need its start-up's retries to pass in
// no time: from before main on, the main thread's sleeps move the program's clock on at once by
// their length, while the sleeps of every other thread really sleep.
#include "platform/Clock.h"
#include "tests/net/MainThreadClock.h"

namespace {

struct QuickClock {
    QuickClock()
    {
        using namespace NexluminaBootStrapper;
        Os::ExchangeTimeSource(&Testing::SharedMainThreadClock());
    }
};

const QuickClock quickClock;

} // namespace
