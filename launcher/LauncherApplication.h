#pragma once

namespace NexluminaBootStrapper {

class WebBrowsersManager;

// The application object as the program's entry and its frame loop see it.
class LauncherApplication {
public:
    virtual ~LauncherApplication() = default;

    // Once, before the window opens: starts what Init will wait for, so that it comes up while
    // the window does.
    virtual void Prepare() {}
    // Once, after the window has opened, with the window's size and the command line; false ends
    // the program with 1 (with 0 when a signal asked it to end meanwhile).
    virtual bool Init(int width, int height, int argc, char** argv) = 0;
    // Once per frame, with the previous frame's time in seconds; false asks to close the window.
    virtual bool Update(float dt) = 0;
    // The manager of the pages that fill the window; while there is none, nothing is drawn and the
    // window's input is dropped.
    virtual WebBrowsersManager* GetWebBrowsersManager() = 0;
};

} // namespace NexluminaBootStrapper
