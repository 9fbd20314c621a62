/*
 * Cuts a data URL at its first comma into media type and content, and hands the content on as
 * base64 whichever way the URL carried it. A body marked base64 is passed through; any other is
 * percent-decoded and then encoded.
 */
#include "engine/DataUrl.h"

#include "engine/Base64.h"
#include "engine/PercentDecoding.h"

#include <cctype>

namespace NexluminaBootStrapper::Engine {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Only text is lowered, so prefix must be given in lower case. The cast keeps bytes above
        // 127 valid for tolower.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && StartsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

} // namespace

std::optional<DataUrl> ParseDataUrl(std::string_view url)
{
    if (!StartsWithNoCase(url, "data:")) {
        return std::nullopt;
    }
    const std::size_t comma = url.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    // The matched prefix holds no comma, so comma is at least 5 and the length cannot wrap:
    // "data:,hi" gives an empty meta.
    std::string_view meta = url.substr(5, comma - 5);
    const std::string_view body = url.substr(comma + 1);
    DataUrl result;
    if (EndsWithNoCase(meta, ";base64")) {
        meta.remove_suffix(7);
        result.base64Body = std::string(body);
    } else {
        result.base64Body = Base64Encode(PercentDecode(body));
    }
    result.mediaType = meta.empty() ? "text/plain;charset=US-ASCII" : std::string(meta);
    return result;
}

} // namespace NexluminaBootStrapper::Engine
