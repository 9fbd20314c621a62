#include "webui/HtmlDataUrl.h"

#include "engine/Base64.h"

#include <string>

namespace NexluminaBootStrapper {

String Base64OfString(const String& text)
{
    std::string bytes;
    bytes.reserve(std::size_t(text.Length()) * 2);
    for (const char16_t unit : text.View()) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return String(Engine::Base64Encode(bytes).c_str());
}

String HtmlDataUrl(const String& html)
{
    return String(u"data:text/html;charset=UTF-16;base64,") + Base64OfString(html);
}

} // namespace NexluminaBootStrapper
