#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper::Engine {

// The origin of a document at this address, written as the browser writes it: the scheme and host
// in lower case, then ":" and the port unless it is the scheme's own. Only http and https
// addresses have one; any other address, or one without a host or with a bad port, gives nothing.
std::string DocumentOrigin(std::string_view address);

// The script that a browser runs for a "javascript:" address (UTF-8), read as the browser reads
// the address: blanks and control characters at either end and tabs and line breaks anywhere do
// not count, the scheme is matched ignoring case, and the rest is percent-decoded. Nothing for any
// other address.
std::optional<std::string> ScriptOfAddress(std::string_view address);

} // namespace NexluminaBootStrapper::Engine
