#include "launcher/SingleInstance.h"

#include "base/TextConversion.h"
#include "platform/ExecutablePath.h"
#include "platform/MessageBox.h"
#include "platform/ProcessList.h"

#include <filesystem>
#include <string>

namespace NexluminaBootStrapper {

bool CheckSingleInstance(int argc, char** argv)
{
    // The executable's own path names the program however it was started (bare name, full path
    // or a link); the first argument only stands in when the system does not tell.
    std::string self = Os::ExecutablePath();
    if (self.empty() && argc > 0) {
        self = argv[0];
    }
    if (!CountProcessesNamed(self.c_str())) {
        return true;
    }
    Os::ShowWarningMessageBox(WideToAnsi(GetLauncherExeName().CStr()).Get(),
                              "Another instance of this program is already running. Please close it first.");
    return false;
}

bool CountProcessesNamed(const char* executablePath)
{
    const std::string fileName = std::filesystem::path(executablePath).filename().string();
    return Os::CountProcessesRunning(fileName, 2) >= 2;
}

String GetLauncherExeName()
{
    return u"HolWarEvertideLauncher";
}

} // namespace NexluminaBootStrapper
