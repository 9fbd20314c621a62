#include "platform/MessageBox.h"

#include "platform/ProcessStarter.h"
#include "platform/StandardError.h"

#include <cstdlib>

namespace NexluminaBootStrapper::Os {
namespace {

// A desktop dialog needs a display to open on; without one the dialog program would only add its
// own complaint beside the message.
bool HasDisplay()
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

} // namespace

void ShowWarningMessageBox(const std::string& caption, const std::string& text)
{
    WriteStandardError(caption + ": " + text + "\n");
    if (!HasDisplay()) {
        return;
    }
    // The text is shown as it is, never read as markup.
    CurrentProcessStarter().RunCapturingOutput(
        {"zenity", "--warning", "--no-markup", "--title=" + caption, "--text=" + text});
}

} // namespace NexluminaBootStrapper::Os
