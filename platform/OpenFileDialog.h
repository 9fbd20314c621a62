#pragma once

#include <optional>
#include <string>

namespace NexluminaBootStrapper::Os {

// The desktop's open-file dialog (zenity), opened in the given folder (empty: its own choice).
// Blocks until the user closes it. Gives the full path of an existing file the user chose, or
// nothing when the dialog was cancelled, failed or there is no dialog program.
std::optional<std::string> ChooseFileToOpen(const std::string& initialFolder);

} // namespace NexluminaBootStrapper::Os
