#pragma once

#include <string>

namespace NexluminaBootStrapper::Os {

// A warning for the user: written to stderr, and shown in a desktop dialog (zenity) when there is
// one, in which case it returns when the user closed it.
void ShowWarningMessageBox(const std::string& caption, const std::string& text);

} // namespace NexluminaBootStrapper::Os
