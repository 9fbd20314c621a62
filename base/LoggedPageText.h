#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper {

// The most bytes of a page's text that a log line shows.
constexpr std::size_t kLoggedPageTextBytes = 4096;

// A text that a page wrote (a console message, a dialog's text, an error and its stack, a line of
// the browser's standard error) as a log line shows it: its start, cut before it is converted or
// masked, so that the work done for it does not grow with what the page wrote; in UTF-8, with its
// addresses masked (HideQueryValues) and the secrets that the process holds hidden, and then cut
// to kLoggedPageTextBytes, so that no secret at the cut is shown in part.
std::string LoggedPageText(std::u16string_view text);
std::string LoggedPageText(std::string_view utf8);
// The start of the UTF-8 text that LoggedPageText reads: the rest changes nothing of the line.
std::string_view LoggedPageTextRead(std::string_view utf8);

} // namespace NexluminaBootStrapper
