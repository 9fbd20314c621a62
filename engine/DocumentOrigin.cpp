/*
 * Reads two things from an address by text alone: the script of a "javascript:" address and the
 * origin of an http or https one. The two entry points share only the lowering of case.
 * DocumentOrigin narrows the address step by step, from scheme to authority to host and port, and
 * gives an empty string as soon as a part does not fit.
 */
#include "engine/DocumentOrigin.h"

#include "engine/PercentDecoding.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace NexluminaBootStrapper::Engine {
namespace {

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return lower;
}

// The port's number; nothing for a text that is not one. An empty text is the scheme's own port.
bool ReadPort(std::string_view text, uint32_t defaultPort, uint32_t& port)
{
    if (text.empty()) {
        port = defaultPort;
        return true;
    }
    const char* end = text.data() + text.size();
    // An unsigned from_chars accepts no sign or blank and reports overflow; the stop test refuses
    // trailing text, so "80a" is no port while "0080" is 80.
    const auto [stop, error] = std::from_chars(text.data(), end, port);
    return error == std::errc() && stop == end && port <= 65535;
}

} // namespace

std::optional<std::string> ScriptOfAddress(std::string_view address)
{
    // Without the unsigned cast, UTF-8 bytes above 0x7F could be negative and be trimmed as
    // control characters.
    const auto isEdge = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!address.empty() && isEdge(address.front())) {
        address.remove_prefix(1);
    }
    while (!address.empty() && isEdge(address.back())) {
        address.remove_suffix(1);
    }
    std::string read;
    // Tabs and line breaks go before the scheme is compared, so one inside "javascript:" does not
    // hide it. Percent-decoding comes only after the match, so an escaped colon does not make a
    // scheme.
    for (const char c : address) {
        if (c != '\t' && c != '\n' && c != '\r') {
            read += c;
        }
    }
    constexpr std::string_view scheme = "javascript:";
    if (read.size() < scheme.size() || Lower(std::string_view(read).substr(0, scheme.size())) != scheme) {
        return std::nullopt;
    }
    return PercentDecode(std::string_view(read).substr(scheme.size()));
}

std::string DocumentOrigin(std::string_view address)
{
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos) {
        return {};
    }
    const std::string scheme = Lower(address.substr(0, colon));
    if (scheme != "http" && scheme != "https") {
        return {};
    }
    const uint32_t defaultPort = scheme == "http" ? 80 : 443;
    // The browser takes a backslash for a slash in these addresses.
    std::string_view rest = address.substr(colon + 1);
    // Any number of slashes is skipped. When nothing else follows, min turns npos into the full
    // length, and the empty host is refused below.
    rest.remove_prefix(std::min(rest.find_first_not_of("/\\"), rest.size()));
    std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    // The last "@" ends the user information, so "u:p@h" leaves "h" and the colon in it is not
    // taken for a port's.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    const std::size_t bracket = authority.rfind(']');
    const std::size_t portColon = authority.rfind(':');
    // Colons inside brackets belong to the address: "[::1]" has no port, "[::1]:8080" has 8080.
    const bool hasPort = portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket);
    const std::string_view host = hasPort ? authority.substr(0, portColon) : authority;
    uint32_t port = defaultPort;
    // A colon outside brackets is no part of a host: "h:1:2" has a port that is none.
    const bool bracketed = host.starts_with('[') && host.ends_with(']');
    if (host.empty() || (!bracketed && host.find(':') != std::string_view::npos) ||
        (hasPort && !ReadPort(authority.substr(portColon + 1), defaultPort, port))) {
        return {};
    }
    std::string origin = scheme + "://" + Lower(host);
    if (port != defaultPort) {
        origin += ":" + std::to_string(port);
    }
    return origin;
}

} // namespace NexluminaBootStrapper::Engine
