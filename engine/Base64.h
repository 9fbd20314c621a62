#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace NexluminaBootStrapper::Engine {

// The standard alphabet with padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// The same text and a terminating NUL into output; false, writing nothing, when the text and its
// NUL do not fit in outputSize characters.
bool Base64Encode(const uint8_t* data, std::size_t length, char* output, std::size_t outputSize);
// Nothing when the text is not base64; padding may be left out.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

} // namespace NexluminaBootStrapper::Engine
