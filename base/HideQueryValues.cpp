#include "base/HideQueryValues.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace NexluminaBootStrapper {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// What a character is to an address.
enum CharClass : uint8_t {
    // What no address holds as it is written out: control characters, angle brackets and '`'.
    HardEnd = 1,
    // Blanks and quotes end an address too, but a decoded address may hold them in its query.
    SoftEnd = 2,
    // The end of the authority: '/', and '\' of an escaped slash.
    Slash = 4,
    Query = 8,
    Fragment = 16,
    PartEnd = 32,
    Equals = 64,
    Colon = 128,
};

constexpr std::array<uint8_t, 256> MakeClasses()
{
    std::array<uint8_t, 256> classes{};
    for (int unit = 0; unit < 0x20; ++unit) {
        classes[unit] = HardEnd;
    }
    for (const unsigned char c : {'\x7F', '<', '>', '`'}) {
        classes[c] = HardEnd;
    }
    for (const unsigned char c : {' ', '"', '\''}) {
        classes[c] = SoftEnd;
    }
    classes['/'] = classes['\\'] = Slash;
    classes['?'] = Query;
    classes['#'] = Fragment;
    classes['&'] = PartEnd;
    classes['='] = Equals;
    classes[':'] = Colon;
    return classes;
}

constexpr std::array<uint8_t, 256> classes = MakeClasses();

uint8_t ClassOf(char c) { return classes[static_cast<unsigned char>(c)]; }

// The length of the "://", or of the ":\/\/" that JSON text may show, at `at`; 0 for neither.
std::size_t SchemeSeparatorAt(std::string_view text, std::size_t at)
{
    if (text.substr(at, 3) == "://") {
        return 3;
    }
    return text.substr(at, 5) == ":\\/\\/" ? 5 : 0;
}

// Finds what the text shows masked, left to right, each character read a bounded number of times:
// every scan ends where the address it is in ends.
class Hider {
public:
    // With `oneAddress` the whole text is one address, which no blank or control character ends.
    Hider(std::string_view text, bool oneAddress, Os::TextExtent extent)
        : text_(text), ends_(oneAddress ? 0 : HardEnd | SoftEnd), extent_(extent)
    {
    }

    Os::MaskedText EveryAddress()
    {
        for (std::size_t colon = text_.find(':'); colon != npos; colon = text_.find(':', colon + 1)) {
            if (const std::size_t separator = SchemeSeparatorAt(text_, colon)) {
                colon = Rest(Authority(colon + separator)) - 1;
            }
        }
        return Masked();
    }

    Os::MaskedText OneAddress()
    {
        // An authority only where the address begins with one, before any query or fragment.
        const std::size_t first = Look(0, Query | Fragment | ends_, npos);
        std::size_t at = 0;
        for (std::size_t colon = text_.find(':'); colon < first; colon = text_.find(':', colon + 1)) {
            if (const std::size_t separator = SchemeSeparatorAt(text_, colon)) {
                at = Authority(colon + separator);
                break;
            }
        }
        Rest(at);
        return Masked();
    }

private:
    Os::MaskedText Masked() const
    {
        return Os::MaskedText(text_, masked_, extent_, unsettled_);
    }
    // Every look ahead: the first character from `from` of one of the classes, or the text's end.
    // Of a text's start, a look that reads to its end might have stopped further on in the whole
    // text, so what is shown from `dependent` on is unsettled (npos: nothing shown depends on where
    // the look stops). A look that forgot so would let the start show what the whole text masks.
    std::size_t Look(std::size_t from, uint8_t stops, std::size_t dependent)
    {
        while (from < text_.size() && (ClassOf(text_[from]) & stops) == 0) {
            ++from;
        }
        if (from == text_.size()) {
            Unsettled(dependent);
        }
        return from;
    }
    bool IsAt(std::size_t at, char c) const { return at < text_.size() && text_[at] == c; }
    void Mask(std::size_t from, std::size_t to) { masked_.push_back({from, to}); }
    // Of a text's start: what it shows from `at` on depends on what the rest of the text holds.
    void Unsettled(std::size_t at)
    {
        if (extent_ == Os::TextExtent::Start) {
            unsettled_ = std::min(unsettled_, at);
        }
    }

    // Host and port, after the user part with its password masked (from its first colon to its last
    // "@"); returns where it ended.
    std::size_t Authority(std::size_t at)
    {
        const uint8_t ends = Slash | Query | Fragment | ends_;
        // Without a colon, whatever follows leaves the user's name and the host as they are.
        const std::size_t colon = Look(at, ends | Colon, npos);
        if (!IsAt(colon, ':')) {
            return colon;
        }
        // An "@" may still come, which makes what follows the colon a password.
        const std::size_t end = Look(colon + 1, ends, colon + 1);
        std::size_t userEnd = npos;
        for (std::size_t i = colon + 1; i < end; ++i) {
            if (text_[i] == '@') {
                userEnd = i;
            }
        }
        if (userEnd != npos && userEnd > colon + 1) {
            Mask(colon + 1, userEnd);
        }
        return end;
    }

    // The path, the query and the fragment; returns where the address ended.
    std::size_t Rest(std::size_t at)
    {
        // What follows the path masks none of it.
        at = Look(at, Query | Fragment | ends_, npos);
        if (IsAt(at, '?')) {
            at = Parts(at + 1, Fragment);
        }
        if (IsAt(at, '#')) {
            at = FragmentAt(at + 1);
        }
        return at;
    }

    // A fragment holds parameters when it has an "=" before its own query, if any: they are masked
    // as a query's parts are. A hash route's query ("#/login?...") is masked too.
    std::size_t FragmentAt(std::size_t at)
    {
        // An "=" may still come, which makes the fragment parameters.
        const std::size_t head = Look(at, Query | Equals | ends_, at);
        at = IsAt(head, '=') ? Parts(at, Query) : head;
        if (IsAt(at, '?')) {
            at = Parts(at + 1, 0);
        }
        return at;
    }

    // The parts from `at` up to one of the stops or the address's end, each value masked: a part
    // without a name may be the secret itself; an empty part stays empty. Returns where they ended.
    std::size_t Parts(std::size_t at, uint8_t stops)
    {
        while (true) {
            const std::size_t end = PartEndFrom(at, stops);
            if (end > at) {
                std::size_t equals = at;
                while (equals < end && text_[equals] != '=') {
                    ++equals;
                }
                Mask(equals < end ? equals + 1 : at, end);
            }
            if (!IsAt(end, '&')) {
                return end;
            }
            at = end + 1;
        }
    }

    // Where the part at `at` ends: its "&", a stop or the address's end. A blank or a quote ends it
    // only when no named part follows.
    std::size_t PartEndFrom(std::size_t at, uint8_t stops)
    {
        // A part that runs to the text's end is masked to its end, and more text only lengthens that
        // mark or shows the name that it covers.
        const std::size_t end = Look(at, PartEnd | stops | ends_, npos);
        if (end == text_.size() || (ClassOf(text_[end]) & SoftEnd) == 0) {
            return end;
        }
        const std::size_t next = NamedPartAfter(end);
        return next == npos ? end : next;
    }

    // The "&" of the first named part ("&name=") after the blank or quote at `from`, before the line
    // ends or the next address begins; npos when there is none. What one look has read answers the
    // blanks after it too, so that no stretch of the text is read again for each of them.
    std::size_t NamedPartAfter(std::size_t from)
    {
        if (from >= lookedFrom_ && from < lookedTo_) {
            return lookedFound_;
        }
        lookedFrom_ = from;
        lookedFound_ = npos;
        // A named part may still come, which the part would reach over the blank: what is shown from
        // the blank on depends on every look of this one.
        std::size_t at = from;
        while (true) {
            at = Look(at, HardEnd | PartEnd | Colon, from);
            if (at == text_.size() || (ClassOf(text_[at]) & HardEnd) != 0 ||
                (text_[at] == ':' && SchemeSeparatorAt(text_, at) != 0)) {
                break;
            }
            if (text_[at] == '&' && StartsNamedPart(at + 1, from)) {
                lookedFound_ = at;
                break;
            }
            ++at;
        }
        lookedTo_ = lookedFound_ == npos ? at : at + 1;
        return lookedFound_;
    }

    // Whether a name and its "=" begin at `at`; a name may hold "://", and one that runs to the end
    // of a text's start may still get its "=".
    bool StartsNamedPart(std::size_t at, std::size_t dependent)
    {
        const std::size_t end = Look(at, HardEnd | SoftEnd | Query | Fragment | PartEnd | Equals, dependent);
        return end > at && IsAt(end, '=');
    }

    std::string_view text_;
    uint8_t ends_;
    const Os::TextExtent extent_;
    std::vector<Os::MaskedRange> masked_;
    std::size_t unsettled_ = npos;
    // The stretch [lookedFrom_, lookedTo_) that the last NamedPartAfter read, and what it found.
    std::size_t lookedFrom_ = 0;
    std::size_t lookedTo_ = 0;
    std::size_t lookedFound_ = npos;
};

} // namespace

std::string HideQueryValues(std::string_view text)
{
    return MaskQueryValues(text, Os::TextExtent::Whole).Shown();
}

Os::MaskedText MaskQueryValues(std::string_view text, Os::TextExtent extent)
{
    return Hider(text, false, extent).EveryAddress();
}

std::string HideAddressQuery(std::string_view address)
{
    return Hider(address, true, Os::TextExtent::Whole).OneAddress().Shown();
}

} // namespace NexluminaBootStrapper
