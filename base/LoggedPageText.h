#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper {

// The most bytes of a page's text that a log line shows.
constexpr std::size_t kLoggedPageTextBytes = 4096;
// The most of a page's text that is read for its line, however far the held secrets reach: a text
// cut to more than this before it is logged is still logged as the start that it is.
constexpr std::size_t kLoggedPageTextMostRead = 8192;

// A text that a page wrote (a console message, a dialog's text, an error and its stack, a line of
// the browser's standard error) as a log line shows it: its start, cut before it is converted or
// masked, so that the work done for it does not grow with what the page wrote; in UTF-8, with its
// addresses masked (HideQueryValues) and the secrets that the process holds hidden, and no more
// than kLoggedPageTextBytes of it, cut where what follows could mask nothing of what is shown: no
// secret or masked value is split by the cut or moved into the line.
std::string LoggedPageText(std::u16string_view text);
std::string LoggedPageText(std::string_view utf8);
// The same of a text of which only this start was kept.
std::string LoggedPageTextOfStart(std::string_view utf8Start);
// The start of the UTF-8 text that LoggedPageText reads: a text's line is LoggedPageTextOfStart of
// it when the text is longer.
std::string_view LoggedPageTextRead(std::string_view utf8);

} // namespace NexluminaBootStrapper
