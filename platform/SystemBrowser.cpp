#include "platform/SystemBrowser.h"

#include "platform/ProcessStarter.h"
#include "platform/ProgramPath.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace NexluminaBootStrapper::Os {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
               return std::tolower(static_cast<unsigned char>(c)) == lower;
           });
}

} // namespace

bool IsWebLink(const std::string& link)
{
    const std::string_view text(link);
    std::size_t schemeEnd = 0;
    if (StartsWithNoCase(text, "http://")) {
        schemeEnd = 7;
    } else if (StartsWithNoCase(text, "https://")) {
        schemeEnd = 8;
    } else {
        return false;
    }
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        const auto unit = static_cast<unsigned char>(c);
        return unit < 0x20 || unit == 0x7F;
    });
    const std::size_t hostEnd = text.find_first_of("/?#", schemeEnd);
    const std::string_view host = text.substr(schemeEnd, hostEnd == std::string_view::npos ? hostEnd : hostEnd - schemeEnd);
    return !control && !host.empty() && host.find_first_not_of('@') != std::string_view::npos && host.back() != '@';
}

bool OpenLinkInSystemBrowser(const std::string& link)
{
    if (!IsWebLink(link)) {
        return false;
    }
    const std::string opener = FindProgramOnPath("xdg-open");
    return !opener.empty() && CurrentProcessStarter().Start({opener, link}).has_value();
}

} // namespace NexluminaBootStrapper::Os
