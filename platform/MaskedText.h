#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace NexluminaBootStrapper::Os {

// Whether a text is all there is, or the start of a longer one that is not read further.
enum class TextExtent { Whole, Start };

// Characters [from, to) of a text that a line shows as "********"; from == to puts the mark
// between two characters.
struct MaskedRange {
    std::size_t from;
    std::size_t to;
};

// The longest start of the UTF-8 text no longer than `length` bytes that cuts no character in two.
std::size_t Utf8StartLength(std::string_view text, std::size_t length);

// A text as a line may show it, with what no line may show masked. Of a text's start, what follows
// may mask more of it near its end: only its settled part shows nothing that the whole text would
// mask, so that a cut there splits no masked value and moves none into what is shown.
class MaskedText {
public:
    static constexpr std::string_view mark = "********";

    // `ranges` in order and apart. Of a text's start, the rest of the text could mask more from
    // `unsettled` on; a whole text is settled all through.
    MaskedText(std::string_view text, const std::vector<MaskedRange>& ranges, TextExtent extent,
               std::size_t unsettled);

    const std::string& Shown() const { return shown_; }
    // The start of Shown that stands whatever follows the text, no character cut in two.
    std::string_view Settled() const { return std::string_view(shown_).substr(0, settled_); }
    // At most `most` bytes of the settled part, no character cut in two.
    std::string Start(std::size_t most) const;
    // Whether Start(most) leaves out anything of the text.
    bool LeavesOut(std::size_t most) const { return !whole_ || Start(most).size() < shown_.size(); }

private:
    std::string shown_;
    std::size_t settled_ = 0;
    bool whole_ = true;
};

} // namespace NexluminaBootStrapper::Os
