#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Engine {

class BrowserProfileFolder;
class BrowserStderr;

// The browser as a child process in a process group of its own, with a fresh profile folder and
// the protocol pipe on its descriptors 3 (to it) and 4 (from it); it gets no other descriptor of
// ours, and no message bus. Destroying the object ends the whole group, reaps the browser and
// removes the folder.
class BrowserProcess {
public:
    // Null, with a log line, when the browser cannot be started. No shell is involved. Its
    // standard error is read (see BrowserStderr), and with passStderrOn it reaches ours.
    static std::unique_ptr<BrowserProcess> Start(const std::string& executable,
                                                 const std::vector<std::string>& arguments, bool passStderrOn);

    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;
    ~BrowserProcess();

    pid_t Pid() const { return pid_; }
    // Non-blocking ends of the pipe.
    int ReadDescriptor() const { return fromBrowser_; }
    int WriteDescriptor() const { return toBrowser_; }

    // True once the browser has ended; it is reaped by End.
    bool HasExited();
    // True once the browser has ended, waiting at most that long for it.
    bool WaitForExit(int milliseconds);
    // Closes the pipe to the browser, which then closes down by itself.
    void CloseInput();
    // Ends the whole group at once and reaps the browser; what it wrote is read by then.
    void End();
    // Whether the browser said that it can make no sandbox, of what it wrote before End.
    bool SaidNoSandbox() const;
    // After End: "by signal <n>" or "with exit code <n>" (a shell that ran the browser gives 128
    // and the signal's number).
    std::string HowItEnded() const;

private:
    BrowserProcess(pid_t pid, int toBrowser, int fromBrowser, std::unique_ptr<BrowserProfileFolder> profile,
                   std::unique_ptr<BrowserStderr> stderrLines);

    pid_t pid_;
    int toBrowser_;
    int fromBrowser_;
    std::unique_ptr<BrowserProfileFolder> profile_;
    std::unique_ptr<BrowserStderr> stderr_;
    int status_ = 0;
    bool exited_ = false;
    bool reaped_ = false;
};

} // namespace NexluminaBootStrapper::Engine
