/*
 * Replays made-up histories of browser ends and new views through BrowserRestarts and checks its
 * answers after each step. A table gives the histories; the loop turns a step into one call,
 * ViewMade, End or BrowserEnded, then asks about the state that follows. Times are plain numbers
 * handed in, so nothing waits. The steps of a case share one object and depend on those before
 * them.
 */
#include "engine/BrowserRestarts.h"

#include <gtest/gtest.h>

#include <vector>

namespace NexluminaBootStrapper::Engine {
namespace {

// What befalls the browser, and what the series says then.
struct Step {
    enum Kind { View, Ended, Useless } kind;
    double now;
    // For an end: when the browser last worked, whether another start follows and after what pause.
    double failed = 0;
    bool again = false;
    // Zero with again set means a start at once: UnderWay is true but Pausing is not.
    double pause = 0;
};

TEST(BrowserRestartsTest, EndsSoonAfterTheViewsCountTowardOneSeriesAndABrowserThatWorkedIsStartedAgainAtOnce)
{
    using enum Step::Kind;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Pauses double within a series, 0.1, 0.2, 0.4, and the fourth end gets no start. An end at 61
    // after views at 0 and 50 is answered at once, as time runs from the first view. An end
    // noticed at 90 but failed at 25 still counts toward the series, because failed decides.
    const Case cases[] = {
        {"every start ends before a view",
         {{Ended, 0, 0, true, 0.1}, {Ended, 0.1, 0.1, true, 0.2}, {Ended, 0.3, 0.3, true, 0.4}, {Ended, 0.7, 0.7}}},
        {"it ends soon after each view",
         {{View, 0},
          {Ended, 1, 1, true, 0.1},
          {View, 1.1},
          {Ended, 2, 2, true, 0.2},
          {View, 2.2},
          {Ended, 3, 3, true, 0.4},
          {View, 3.4},
          {Ended, 4, 4}}},
        {"the first view since the last end counts the browser's time",
         {{View, 0}, {View, 50}, {Ended, 61, 61, true, 0}}},
        {"it worked a minute: started at once, then a new series",
         {{View, 0},
          {Ended, 1, 1, true, 0.1},
          {View, 1.1},
          {Ended, 70, 70, true, 0},
          {Ended, 70, 70, true, 0.1},
          {Ended, 70.1, 70.1, true, 0.2},
          {Ended, 70.3, 70.3, true, 0.4},
          {Ended, 70.7, 70.7}}},
        {"ended for not answering a call sent soon after the view",
         {{View, 0}, {Ended, 90, 25, true, 0.1}}},
        {"a spent series: the next end begins another",
         {{Ended, 0, 0, true, 0.1},
          {Ended, 0.1, 0.1, true, 0.2},
          {Ended, 0.3, 0.3, true, 0.4},
          {Ended, 0.7, 0.7},
          {Ended, 5, 5, true, 0.1}}},
        {"starting again is of no use: the series ends",
         {{Ended, 0, 0, true, 0.1}, {Ended, 0.1, 0.1, true, 0.2}, {Useless, 0.3}, {Ended, 1, 1, true, 0.1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserRestarts restarts;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            switch (step.kind) {
            case View:
                restarts.ViewMade(step.now);
                EXPECT_FALSE(restarts.UnderWay());
                EXPECT_FALSE(restarts.Pausing(step.now));
                break;
            case Useless:
                restarts.End();
                EXPECT_FALSE(restarts.UnderWay());
                break;
            case Ended:
                EXPECT_EQ(restarts.BrowserEnded(step.now, step.failed), step.again);
                EXPECT_EQ(restarts.UnderWay(), step.again);
                EXPECT_EQ(restarts.Pausing(step.now), step.again && step.pause > 0);
                // Asks just inside and just outside the pause, clear of rounding: an end at 0.3
                // with pause 0.4 is asked at 0.696 and 0.704.
                EXPECT_EQ(restarts.Pausing(step.now + step.pause * 0.99), step.again && step.pause > 0);
                EXPECT_FALSE(restarts.Pausing(step.now + step.pause * 1.01));
                break;
            }
        }
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
