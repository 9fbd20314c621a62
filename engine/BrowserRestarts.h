#pragma once

#include "engine/BrowserBounds.h"

#include <optional>

namespace NexluminaBootStrapper::Engine {

// The starts of a browser that ended by itself, or was ended for not answering, before it had
// worked a while with its views: four in a row at the most (the one that ended among them), each
// after a pause that doubles from 0.1 s, on the program's clock. Nothing waits for a pause: a view
// asked for while one runs is asked for again in a later frame, and the next start serves every
// view asked for meanwhile. A browser that worked a minute after its first view before it failed
// is started again at once, and a new series follows that start.
class BrowserRestarts {
public:
    static constexpr int starts = BrowserBounds::startsInASeries.most;
    static constexpr double firstPauseSeconds = 0.1;
    static constexpr double workedSeconds = 60;

    // A view was made: no start is due. The first since the last end counts the browser's time.
    void ViewMade(double now);
    // The browser ended, or was ended, now, having last worked at `failed`. True when another start
    // follows once its pause has passed; false when the starts are spent, which ends the series.
    bool BrowserEnded(double now, double failed);
    // Starting again is of no use (no browser could be started, or the one that runs refused a
    // view): no start is due, and the next end begins a new series.
    void End();

    // From a browser's end until a view is made or the series ends.
    bool UnderWay() const { return underWay_; }
    // Whether a start would come too early at that time.
    bool Pausing(double now) const { return underWay_ && now < nextStart_; }

private:
    bool underWay_ = false;
    int ended_ = 0;
    double nextStart_ = 0;
    std::optional<double> viewMade_;
};

} // namespace NexluminaBootStrapper::Engine
