#pragma once

namespace NexluminaBootStrapper::Engine {

// The starts of a browser that ended by itself before the views asked of it were made: four in
// all, each after a pause that doubles from 0.1 s, on the program's clock. Nothing waits for a
// pause: a view asked for while one runs is asked for again in a later frame, and the next start
// serves every view asked for meanwhile.
class BrowserRestarts {
public:
    static constexpr int starts = 4;
    static constexpr double firstPauseSeconds = 0.1;

    // A browser that had made views, or that could not run in its sandbox, ended by itself: it is
    // started again at once.
    void BrowserEnded();
    // A start ended before a view was made on it. True when another start follows once its pause
    // has passed; false when the starts are spent, which ends the series.
    bool StartEnded(double now);
    // A view was made, a browser that runs refused one or none could be started (starting again is
    // no use then), or the browser was given up for another cause than its end.
    void End() { underWay_ = false; }

    // From a browser's end until a view is made or the starts are spent.
    bool UnderWay() const { return underWay_; }
    // Whether a start would come too early at that time.
    bool Pausing(double now) const { return underWay_ && now < nextStart_; }

private:
    bool underWay_ = false;
    int ended_ = 0;
    double nextStart_ = 0;
};

} // namespace NexluminaBootStrapper::Engine
