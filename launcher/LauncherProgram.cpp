#include "launcher/LauncherProgram.h"

#include "base/DebugLog.h"
#include "launcher/CrashDump.h"
#include "launcher/DisplayCheck.h"
#include "launcher/LauncherApplication.h"
#include "launcher/LauncherWindow.h"
#include "launcher/SingleInstance.h"
#include "launcher/StartupFrames.h"
#include "webui/WebBrowsersManagerEngine.h"

#include <cstdio>
#include <cstdlib>

namespace NexluminaBootStrapper {
namespace {

// The cursors that pages ask for are shown in the window while it is open.
class CursorConnection {
public:
    CursorConnection(LauncherApplication& launcher, LauncherWindow& window)
        : manager_(dynamic_cast<WebBrowsersManagerEngine*>(launcher.GetWebBrowsersManager()))
    {
        if (manager_ != nullptr) {
            manager_->SetWindowCursorSetter([&window](WindowCursor cursor) { window.ShowCursor(cursor); });
        }
    }
    ~CursorConnection()
    {
        if (manager_ != nullptr) {
            manager_->SetWindowCursorSetter({});
        }
    }
    CursorConnection(const CursorConnection&) = delete;
    CursorConnection& operator=(const CursorConnection&) = delete;

private:
    WebBrowsersManagerEngine* manager_;
};

} // namespace

int RunLauncherProgram(int argc, char** argv, LauncherApplication& launcher)
{
    if (!InstallCrashDump()) {
        DebugLog("The crash handler could not be installed");
    }
    if (!CheckSingleInstance(argc, argv)) {
        return 1;
    }
    // Without a display the window library would abort the program; nothing else is started
    // before the user has been told.
    const std::string displayProblem = DisplayProblem(std::getenv("DISPLAY"));
    if (!displayProblem.empty()) {
        std::fprintf(stderr, "%s\n", displayProblem.c_str());
        return 1;
    }
    return RunLauncherWindow(argc, argv, launcher);
}

int RunLauncherWindow(int argc, char** argv, LauncherApplication& launcher)
{
    launcher.Prepare();
    LauncherWindow window;
    bool initialised = false;
    {
        const StartupFrames startup(window);
        initialised = launcher.Init(LauncherWindow::width, LauncherWindow::height, argc, argv);
    }
    if (!initialised) {
        window.Close();
        return 1;
    }
    const CursorConnection cursor(launcher, window);
    while (window.IsOpen()) {
        window.RunFrame(launcher);
    }
    return 0;
}

} // namespace NexluminaBootStrapper
