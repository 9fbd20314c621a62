#include "platform/OpenFileDialog.h"

#include "platform/ProcessStarter.h"

namespace NexluminaBootStrapper::Os {

std::optional<std::string> ChooseFileToOpen(const std::string& initialFolder)
{
    // "*" is the pattern that matches every file here, as "*.*" does on the dialog's home platform.
    std::vector<std::string> arguments{"zenity", "--file-selection", "--file-filter=All | *"};
    if (!initialFolder.empty()) {
        // A trailing "/" makes the dialog open inside the folder instead of selecting it.
        arguments.push_back("--filename=" + initialFolder + (initialFolder.back() == '/' ? "" : "/"));
    }
    std::optional<CapturedRun> run = CurrentProcessStarter().RunCapturingOutput(arguments);
    if (!run || run->exitCode != 0) {
        return std::nullopt;
    }
    std::string& path = run->output;
    if (!path.empty() && path.back() == '\n') {
        path.pop_back();
    }
    if (path.empty()) {
        return std::nullopt;
    }
    return path;
}

} // namespace NexluminaBootStrapper::Os
