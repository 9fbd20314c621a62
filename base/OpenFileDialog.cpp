#include "base/OpenFileDialog.h"

#include "base/TextConversion.h"
#include "platform/OpenFileDialog.h"

namespace NexluminaBootStrapper {

bool ShowOpenFileDialog(const String& initialFolder, String& chosenPath)
{
    const WideToAnsi folder(initialFolder.Replace(u"\\", u"/", false).CStr());
    const std::optional<std::string> chosen = Os::ChooseFileToOpen(folder.Get());
    if (!chosen) {
        return false;
    }
    chosenPath = String(AnsiToWide(chosen->c_str()).Get());
    return true;
}

} // namespace NexluminaBootStrapper
