#include "launcher/LauncherProgram.h"

#include "base/DebugLog.h"
#include "launcher/CrashDump.h"
#include "launcher/DisplayCheck.h"
#include "launcher/LauncherApplication.h"
#include "launcher/LauncherWindow.h"
#include "launcher/SingleInstance.h"
#include "launcher/StartupFrames.h"
#include "platform/EndSignals.h"
#include "platform/StandardError.h"
#include "webui/WebBrowsersManagerEngine.h"

#include <cstdlib>
#include <optional>
#include <string>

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

// The program once its handlers are installed.
int RunChecked(int argc, char** argv, LauncherApplication& launcher)
{
    if (!CheckSingleInstance(argc, argv)) {
        return 1;
    }
    // Without a display the window library would abort the program; nothing else is started
    // before the user has been told.
    const std::optional<std::string> displayProblem = DisplayProblemUnlessEndRequested(std::getenv("DISPLAY"));
    if (!displayProblem) {
        return 0;
    }
    if (!displayProblem->empty()) {
        Os::WriteStandardError(*displayProblem + "\n");
        return 1;
    }
    return RunLauncherWindow(argc, argv, launcher);
}

} // namespace

int RunLauncherProgram(int argc, char** argv, LauncherApplication& launcher)
{
    if (!InstallCrashDump()) {
        DebugLog("The crash handler could not be installed");
    }
    if (!Os::InstallEndSignalHandler()) {
        DebugLog("The handler of the signals that end the program could not be installed");
    }
    const int exitCode = RunChecked(argc, argv, launcher);
    // Asked to end, the launcher has ended as its close button ends it, whatever was under way.
    return Os::EndRequested() ? 0 : exitCode;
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
