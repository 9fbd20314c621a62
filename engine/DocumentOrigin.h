#pragma once

#include <string>
#include <string_view>

namespace NexluminaBootStrapper::Engine {

// The origin of a document at this address, written as the browser writes it: the scheme and host
// in lower case, then ":" and the port unless it is the scheme's own. Only http and https
// addresses have one; any other address, or one without a host or with a bad port, gives nothing.
std::string DocumentOrigin(std::string_view address);

} // namespace NexluminaBootStrapper::Engine
