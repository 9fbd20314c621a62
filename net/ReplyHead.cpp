#include "net/ReplyHead.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace NexluminaBootStrapper {
namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The values of every header line of that name (ignoring case), in order, without leading blanks.
std::vector<std::string_view> HeaderValues(std::string_view head, std::string_view name)
{
    std::vector<std::string_view> values;
    std::size_t lineStart = head.find("\r\n");
    while (lineStart != std::string_view::npos) {
        lineStart += 2;
        const std::size_t lineEnd = head.find("\r\n", lineStart);
        const std::string_view line = head.substr(lineStart, lineEnd == std::string_view::npos
                                                                 ? std::string_view::npos
                                                                 : lineEnd - lineStart);
        if (line.size() > name.size() && line[name.size()] == ':' && EqualIgnoringCase(line.substr(0, name.size()), name)) {
            std::string_view value = line.substr(name.size() + 1);
            value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
            values.push_back(value);
        }
        lineStart = lineEnd;
    }
    return values;
}

std::optional<std::string_view> HeaderValue(std::string_view head, std::string_view name)
{
    const std::vector<std::string_view> values = HeaderValues(head, name);
    return values.empty() ? std::nullopt : std::optional(values.front());
}

// The leading decimal digits as a byte count; nothing for no digits or more than 32 bits hold.
std::optional<int32_t> ParseLength(std::string_view text)
{
    int64_t value = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        value = value * 10 + (text[digits] - '0');
        if (value > std::numeric_limits<int32_t>::max()) {
            return std::nullopt;
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// The body's length when the head frames it by Content-Length alone: no transfer coding (this
// client decodes none) and no two lengths that disagree.
std::optional<int32_t> FramedLength(std::string_view head)
{
    if (HeaderValue(head, "Transfer-Encoding")) {
        return std::nullopt;
    }
    std::optional<int32_t> length;
    for (const std::string_view text : HeaderValues(head, "Content-Length")) {
        const std::optional<int32_t> value = ParseLength(text);
        if (!value || (length && *length != *value)) {
            return std::nullopt;
        }
        length = value;
    }
    return length;
}

} // namespace

ReplyHead ReadReplyHead(std::string_view head)
{
    ReplyHead reply;
    const std::size_t space = head.find(' ');
    reply.status = space == std::string_view::npos ? std::string_view() : head.substr(space + 1, 3);
    reply.json = head.find("application/json") != std::string_view::npos;
    const std::optional<std::string_view> encryption = HeaderValue(head, "encryption");
    reply.encryption = encryption && !encryption->empty() && (*encryption)[0] >= '0' && (*encryption)[0] <= '9'
                           ? (*encryption)[0] - '0'
                           : 0;
    reply.zlib = HeaderValue(head, "zlib").has_value();
    reply.length = FramedLength(head);
    return reply;
}

} // namespace NexluminaBootStrapper
