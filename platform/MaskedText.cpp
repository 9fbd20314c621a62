#include "platform/MaskedText.h"

#include <algorithm>
#include <optional>

namespace NexluminaBootStrapper::Os {

std::size_t Utf8StartLength(std::string_view text, std::size_t length)
{
    if (length >= text.size()) {
        return text.size();
    }
    // UTF-8 continuation bytes (10xxxxxx) belong to the character before them.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    return length;
}

MaskedText::MaskedText(std::string_view text, const std::vector<MaskedRange>& ranges, TextExtent extent,
                       std::size_t unsettled)
    : whole_(extent == TextExtent::Whole)
{
    // A whole text is settled all through, a mark at its very end too.
    if (whole_) {
        unsettled = std::string_view::npos;
    }
    std::size_t length = text.size();
    for (const MaskedRange& range : ranges) {
        length += mark.size() - (range.to - range.from);
    }
    shown_.reserve(length);
    std::size_t copied = 0;
    std::optional<std::size_t> settled;
    // Where the unsettled part begins in what is shown: a mark that begins before it stands, since
    // more text only lengthens what the mark stands for.
    const auto settledHere = [&] { return shown_.size() + (unsettled > copied ? unsettled - copied : 0); };
    for (const MaskedRange& range : ranges) {
        if (!settled && range.from >= unsettled) {
            settled = settledHere();
        }
        shown_.append(text.substr(copied, range.from - copied)).append(mark);
        copied = range.to;
    }
    if (!settled && unsettled < text.size()) {
        settled = settledHere();
    }
    shown_.append(text.substr(copied));
    settled_ = settled ? Utf8StartLength(shown_, *settled) : shown_.size();
}

std::string MaskedText::Start(std::size_t most) const
{
    return shown_.substr(0, Utf8StartLength(shown_, std::min(most, settled_)));
}

} // namespace NexluminaBootStrapper::Os
