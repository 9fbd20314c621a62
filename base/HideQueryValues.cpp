#include "base/HideQueryValues.h"

#include <algorithm>

namespace NexluminaBootStrapper {
namespace {

constexpr std::string_view hidden = "********";

// What no address holds as it is written out: blanks, control characters, quotes and angle
// brackets.
bool EndsAddress(char c)
{
    const auto unit = static_cast<unsigned char>(c);
    return unit <= 0x20 || unit == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

std::size_t AddressEnd(std::string_view text, std::size_t from)
{
    while (from < text.size() && !EndsAddress(text[from])) {
        ++from;
    }
    return from;
}

// Appends the query that starts at text[at] (after its "?") and ends before `end` or at a
// fragment, with its values hidden; returns where it ended.
std::size_t AppendHiddenQuery(std::string_view text, std::size_t at, std::size_t end, std::string& shown)
{
    while (at < end && text[at] != '#') {
        const std::size_t partEnd = std::min(text.find_first_of("&#", at), end);
        // Looked for within the part only: the rest of a long query is not read again for each part.
        const std::size_t equals = text.substr(0, partEnd).find('=', at);
        if (partEnd > at) {
            // A part without a name may be the secret itself.
            const std::size_t valueAt = equals < partEnd ? equals + 1 : at;
            shown.append(text.substr(at, valueAt - at)).append(hidden);
        }
        at = partEnd;
        if (at < end && text[at] == '&') {
            shown += '&';
            ++at;
        }
    }
    return at;
}

} // namespace

std::string HideQueryValues(std::string_view text)
{
    std::string shown;
    std::size_t copied = 0;
    for (std::size_t scheme = text.find("://"); scheme != std::string_view::npos; scheme = text.find("://", copied)) {
        const std::size_t end = AddressEnd(text, scheme + 3);
        const std::size_t query = text.substr(0, end).find_first_of("?#", scheme + 3);
        if (query == std::string_view::npos || text[query] == '#') {
            shown.append(text.substr(copied, end - copied));
        } else {
            shown.append(text.substr(copied, query + 1 - copied));
            const std::size_t queryEnd = AppendHiddenQuery(text, query + 1, end, shown);
            shown.append(text.substr(queryEnd, end - queryEnd));
        }
        copied = end;
    }
    shown.append(text.substr(copied));
    return shown;
}

std::string HideAddressQuery(std::string_view address)
{
    const std::size_t query = address.find('?');
    if (query == std::string_view::npos) {
        return std::string(address);
    }
    std::string shown(address.substr(0, query + 1));
    const std::size_t queryEnd = AppendHiddenQuery(address, query + 1, address.size(), shown);
    shown.append(address.substr(queryEnd));
    return shown;
}

} // namespace NexluminaBootStrapper
