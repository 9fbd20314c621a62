#pragma once

#include <string>

namespace NexluminaBootStrapper::Os {

// Whether the text is an absolute http or https link with a host, free of control characters: the
// only links handed to the desktop.
bool IsWebLink(const std::string& link);

// Opens the link in the desktop's web browser (xdg-open, given the link as its one argument) and
// does not wait for it. False when the link is not a web link or the opener cannot be started.
bool OpenLinkInSystemBrowser(const std::string& link);

} // namespace NexluminaBootStrapper::Os
