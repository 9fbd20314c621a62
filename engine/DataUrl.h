#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper::Engine {

struct DataUrl {
    // As the URL gives it, parameters included; "text/plain;charset=US-ASCII" when it gives none.
    std::string mediaType;
    // The content, base64-encoded whatever the URL's own encoding.
    std::string base64Body;
};

// Nothing when the text is not a data URL.
std::optional<DataUrl> ParseDataUrl(std::string_view url);

} // namespace NexluminaBootStrapper::Engine
