#pragma once

#include <string>
#include <string_view>

namespace NexluminaBootStrapper::Engine {

// The text of an address part with every "%" and two hexadecimal digits made the byte they name;
// a "%" without two digits after it stays as it is.
std::string PercentDecode(std::string_view text);

} // namespace NexluminaBootStrapper::Engine
