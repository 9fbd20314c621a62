#pragma once

#include "base/String.h"

namespace NexluminaBootStrapper {

// The open-file dialog in the given folder; blocks until it closes, so it runs on a worker thread.
// True and the full path of the chosen file when the user picked one; false, with the output
// unchanged, when the dialog was cancelled or failed or there is none on this desktop.
bool ShowOpenFileDialog(const String& initialFolder, String& chosenPath);

} // namespace NexluminaBootStrapper
