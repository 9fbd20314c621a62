#include "base/HideQueryValues.h"

#include <array>
#include <cstdint>

namespace NexluminaBootStrapper {
namespace {

constexpr std::string_view hidden = "********";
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

// Writes the text as it is shown, left to right, each character read a bounded number of times:
// every scan ends where the address it is in ends.
class Hider {
public:
    // With `oneAddress` the whole text is one address, which no blank or control character ends.
    Hider(std::string_view text, bool oneAddress) : text_(text), ends_(oneAddress ? 0 : HardEnd | SoftEnd)
    {
        shown_.reserve(text.size());
    }

    std::string EveryAddress()
    {
        std::size_t copied = 0;
        for (std::size_t colon = text_.find(':'); colon != npos; colon = text_.find(':', colon + 1)) {
            if (const std::size_t separator = SchemeSeparatorAt(text_, colon)) {
                Copy(copied, colon + separator);
                copied = Rest(Authority(colon + separator));
                colon = copied - 1;
            }
        }
        Copy(copied, text_.size());
        Flush();
        return std::move(shown_);
    }

    std::string OneAddress()
    {
        // An authority only where the address begins with one, before any query or fragment.
        const std::size_t first = Find(0, Query | Fragment);
        std::size_t at = 0;
        for (std::size_t colon = text_.find(':'); colon < first; colon = text_.find(':', colon + 1)) {
            if (const std::size_t separator = SchemeSeparatorAt(text_, colon)) {
                Copy(0, colon + separator);
                at = Authority(colon + separator);
                break;
            }
        }
        Copy(Rest(at), text_.size());
        Flush();
        return std::move(shown_);
    }

private:
    // The first character from `from` of one of the classes, or where the address ends.
    std::size_t Find(std::size_t from, uint8_t stops) const
    {
        stops |= ends_;
        while (from < text_.size() && (ClassOf(text_[from]) & stops) == 0) {
            ++from;
        }
        return from;
    }
    bool IsAt(std::size_t at, char c) const { return at < text_.size() && text_[at] == c; }
    // Copies go out together, as one run of the text, until something else is shown.
    void Copy(std::size_t from, std::size_t to)
    {
        if (from != runEnd_) {
            Flush();
            runStart_ = from;
        }
        runEnd_ = to;
    }
    void Hide()
    {
        Flush();
        shown_.append(hidden);
    }
    void Flush()
    {
        shown_.append(text_.substr(runStart_, runEnd_ - runStart_));
        runStart_ = runEnd_;
    }

    // Host and port, after the user part with its password hidden; returns where it ended.
    std::size_t Authority(std::size_t at)
    {
        const std::size_t end = Find(at, Slash | Query | Fragment);
        std::size_t colon = npos;
        std::size_t userEnd = npos;
        for (std::size_t i = at; i < end; ++i) {
            if (text_[i] == '@') {
                userEnd = i;
            } else if (text_[i] == ':' && colon == npos) {
                colon = i;
            }
        }
        if (userEnd != npos && colon < userEnd) {
            Copy(at, colon + 1);
            if (userEnd > colon + 1) {
                Hide();
            }
            at = userEnd;
        }
        Copy(at, end);
        return end;
    }

    // The path, the query and the fragment; returns where the address ended.
    std::size_t Rest(std::size_t at)
    {
        const std::size_t pathEnd = Find(at, Query | Fragment);
        Copy(at, pathEnd);
        at = pathEnd;
        if (IsAt(at, '?')) {
            Copy(at, at + 1);
            at = Parts(at + 1, Fragment);
        }
        if (IsAt(at, '#')) {
            Copy(at, at + 1);
            at = FragmentAt(at + 1);
        }
        return at;
    }

    // A fragment holds parameters when it has an "=" before its own query, if any: they are hidden
    // as a query's parts are. A hash route's query ("#/login?...") is hidden too.
    std::size_t FragmentAt(std::size_t at)
    {
        const std::size_t head = Find(at, Query | Equals);
        if (IsAt(head, '=')) {
            at = Parts(at, Query);
        } else {
            Copy(at, head);
            at = head;
        }
        if (IsAt(at, '?')) {
            Copy(at, at + 1);
            at = Parts(at + 1, 0);
        }
        return at;
    }

    // The parts from `at` up to one of the stops or the address's end, each value hidden: a part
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
                Copy(at, equals < end ? equals + 1 : at);
                Hide();
            }
            if (!IsAt(end, '&')) {
                return end;
            }
            Copy(end, end + 1);
            at = end + 1;
        }
    }

    // Where the part at `at` ends: its "&", a stop or the address's end. A blank or a quote ends it
    // only when no named part follows.
    std::size_t PartEndFrom(std::size_t at, uint8_t stops)
    {
        const std::size_t end = Find(at, PartEnd | stops);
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
        std::size_t at = from;
        for (; at < text_.size(); ++at) {
            const char c = text_[at];
            if ((ClassOf(c) & HardEnd) != 0 || (c == ':' && SchemeSeparatorAt(text_, at) != 0)) {
                break;
            }
            if (c == '&' && StartsNamedPart(at + 1)) {
                lookedFound_ = at;
                break;
            }
        }
        lookedTo_ = lookedFound_ == npos ? at : at + 1;
        return lookedFound_;
    }

    bool StartsNamedPart(std::size_t at) const
    {
        std::size_t end = at;
        while (end < text_.size() &&
               (ClassOf(text_[end]) & (HardEnd | SoftEnd | Query | Fragment | PartEnd | Equals)) == 0) {
            ++end;
        }
        return end > at && IsAt(end, '=');
    }

    std::string_view text_;
    uint8_t ends_;
    std::string shown_;
    // The run of the text that is still to be shown as it is.
    std::size_t runStart_ = 0;
    std::size_t runEnd_ = 0;
    // The stretch [lookedFrom_, lookedTo_) that the last NamedPartAfter read, and what it found.
    std::size_t lookedFrom_ = 0;
    std::size_t lookedTo_ = 0;
    std::size_t lookedFound_ = npos;
};

} // namespace

std::string HideQueryValues(std::string_view text)
{
    return Hider(text, false).EveryAddress();
}

std::string HideAddressQuery(std::string_view address)
{
    return Hider(address, true).OneAddress();
}

} // namespace NexluminaBootStrapper
