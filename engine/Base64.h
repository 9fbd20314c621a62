#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace NexluminaBootStrapper::Engine {

// The standard alphabet with padding.
std::string Base64Encode(std::string_view bytes);
// Nothing when the text is not base64; padding may be left out.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

} // namespace NexluminaBootStrapper::Engine
