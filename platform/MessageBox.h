#pragma once

#include <string>

namespace NexluminaBootStrapper::Os {

// A warning for the user: always written to stderr, so that it reaches a terminal where no dialog
// can open, and shown in a desktop dialog (zenity) when there is a display and the program is
// installed; it then returns when the user closed the dialog, or at once when the program is asked
// to end (the dialog is closed then, and none opens afterwards).
void ShowWarningMessageBox(const std::string& caption, const std::string& text);

} // namespace NexluminaBootStrapper::Os
