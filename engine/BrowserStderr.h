#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

namespace NexluminaBootStrapper::Engine {

// Reads the browser's standard error on a thread of its own, noting whether the browser said that it
// can make no sandbox, and with passOn passes it on to ours, line by line, leaving out the reports
// of the browser's message-bus code: the browser is given no bus on purpose, and would say so at
// every start. The browser quotes whole page addresses and what pages write, so each line goes out
// as a page's text is logged (LoggedPageText): cut, its addresses and held secrets masked, and a
// line that was longer than what is kept of it as the start that it is.
class BrowserStderr {
public:
    // Takes the read end of the pipe that is the browser's standard error.
    BrowserStderr(int readEnd, bool passOn);
    BrowserStderr(const BrowserStderr&) = delete;
    BrowserStderr& operator=(const BrowserStderr&) = delete;
    // Passes on what has arrived by then, and stops.
    ~BrowserStderr();

    // Takes what has arrived by then, and stops reading.
    void Finish();
    // Whether a line read so far said that the browser can make no sandbox; final after Finish.
    bool SaidNoSandbox() const { return saidNoSandbox_; }

    // True for a line that the browser's bus code wrote.
    static bool IsBusReport(std::string_view line);
    // True for the browser's words when it ends for want of a sandbox.
    static bool IsNoSandboxReport(std::string_view line);

private:
    void Run();
    // Passes on every line that the text ends, and keeps the start of the line it begins.
    void Receive(std::string_view text);
    // Adds a part of the unfinished line to what is kept of it.
    void Keep(std::string_view part);
    // The kept line ends: passed on, followed by its end.
    void Take(std::string_view end);

    int read_;
    const bool passOn_;
    std::atomic<bool> saidNoSandbox_ = false;
    int stop_[2] = {-1, -1};
    // The start of the unfinished line, and whether some of the rest of it was left out.
    std::string pending_;
    bool pendingCut_ = false;
    std::thread thread_;
};

} // namespace NexluminaBootStrapper::Engine
