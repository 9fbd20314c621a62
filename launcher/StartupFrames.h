#pragma once

namespace NexluminaBootStrapper {

class LauncherWindow;

// While the application starts, the thread that opened the window is held by the start-up's work
// (the browser's start, the platform's server time fetched with a blocking call and its retries),
// and the window would show and answer nothing. For the life of this object that thread's sleeps,
// whoever sleeps, first run a frame of the window alone (at most 30 a second): the window shows
// that the launcher connects, is painted again where it was uncovered and closes on request. The
// first frame runs at once. Sleeps of other threads and every reading of the clock are untouched.
class StartupFrames {
public:
    explicit StartupFrames(LauncherWindow& window);
    ~StartupFrames();
    StartupFrames(const StartupFrames&) = delete;
    StartupFrames& operator=(const StartupFrames&) = delete;
};

} // namespace NexluminaBootStrapper
