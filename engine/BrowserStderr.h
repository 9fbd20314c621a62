#pragma once

#include <string>
#include <string_view>
#include <thread>

namespace NexluminaBootStrapper::Engine {

// Passes the browser's standard error on to ours, line by line, on a thread of its own, leaving out
// the reports of the browser's message-bus code: the browser is given no bus on purpose, and would
// say so at every start. The browser quotes whole page addresses and what pages write, so each line
// goes out as a page's text is logged (LoggedPageText): cut, its addresses and held secrets masked.
class BrowserStderr {
public:
    // Takes the read end of the pipe that is the browser's standard error.
    explicit BrowserStderr(int readEnd);
    BrowserStderr(const BrowserStderr&) = delete;
    BrowserStderr& operator=(const BrowserStderr&) = delete;
    // Passes on what has arrived by then, and stops.
    ~BrowserStderr();

    // True for a line that the browser's bus code wrote.
    static bool IsBusReport(std::string_view line);

private:
    void Run();
    // Passes on every whole line of the pending text, and with `all` the rest too.
    void PassOn(bool all);

    int read_;
    int stop_[2] = {-1, -1};
    std::string pending_;
    std::thread thread_;
};

} // namespace NexluminaBootStrapper::Engine
