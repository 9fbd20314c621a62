#include "platform/MessageBox.h"

#include "platform/ProcessStarter.h"

#include <cstdio>

namespace NexluminaBootStrapper::Os {

void ShowWarningMessageBox(const std::string& caption, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    // The text is shown as it is, never read as markup.
    CurrentProcessStarter().RunCapturingOutput(
        {"zenity", "--warning", "--no-markup", "--title=" + caption, "--text=" + text});
}

} // namespace NexluminaBootStrapper::Os
