#include "platform/SecretValues.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace NexluminaBootStrapper::Os {
namespace {

// A unit of JSON's "\u" escape takes six characters for one byte of UTF-8 at most.
constexpr std::size_t longestFormPerByte = 6;

// The byte in lower case: ASCII letters, and the Latin-1 capitals, whose UTF-8 follows 0xC3
// (0xC3 0x80 "À" to 0xC3 0x9E "Þ", but for 0xC3 0x97 "×").
unsigned char Folded(unsigned char previous, unsigned char byte)
{
    if (byte >= 'A' && byte <= 'Z') {
        return static_cast<unsigned char>(byte + 0x20);
    }
    if (previous == 0xC3 && byte >= 0x80 && byte <= 0x9E && byte != 0x97) {
        return static_cast<unsigned char>(byte + 0x20);
    }
    return byte;
}

std::optional<unsigned> HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    return std::nullopt;
}

// The number that `digits` hexadecimal digits at `at` write, if they are all there.
std::optional<unsigned> HexAt(std::string_view text, std::size_t at, std::size_t digits)
{
    if (text.size() - std::min(at, text.size()) < digits) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const std::optional<unsigned> digit = HexDigit(text[at + i]);
        if (!digit) {
            return std::nullopt;
        }
        value = value << 4 | *digit;
    }
    return value;
}

// One byte that a text stands for, and the characters of the text it was read from: the bytes of
// one escaped character share them.
struct Unit {
    unsigned char byte;
    std::size_t from;
    std::size_t to;
};

} // namespace

// The text as it stands, with its percent escapes decoded, or with its JSON escapes decoded. An
// escape that is not one stands as it is.
class SecretValues::Reader {
public:
    enum class Kind { AsItStands, PercentDecoded, JsonUnescaped };

    // `begins`: the bytes that begin a secret.
    Reader(std::string_view text, Kind kind, const std::array<bool, 256>& begins)
        : text_(text), kind_(kind), stops_(begins)
    {
        for (const unsigned char escape : kind == Kind::PercentDecoded  ? std::string_view("%+")
                                          : kind == Kind::JsonUnescaped ? std::string_view("\\")
                                                                        : std::string_view()) {
            stops_[escape] = true;
        }
    }

    // Passes over the bytes that stand for themselves and begin no secret, while no match is under
    // way; `previous` becomes the last of them.
    void Skip(unsigned char& previous)
    {
        if (queued_ < queuedCount_) {
            return;
        }
        const std::size_t from = at_;
        while (at_ < text_.size() && !stops_[static_cast<unsigned char>(text_[at_])]) {
            ++at_;
        }
        if (at_ > from) {
            previous = static_cast<unsigned char>(text_[at_ - 1]);
        }
    }

    bool Next(Unit& unit)
    {
        if (queued_ < queuedCount_) {
            unit = {queue_[queued_++], queuedFrom_, at_};
            return true;
        }
        if (at_ == text_.size()) {
            return false;
        }
        const std::size_t from = at_;
        unsigned char byte = static_cast<unsigned char>(text_[at_]);
        if (kind_ == Kind::PercentDecoded) {
            byte = Percent(byte);
        } else if (kind_ == Kind::JsonUnescaped && byte == '\\') {
            byte = Json();
        } else {
            ++at_;
        }
        unit = {byte, from, at_};
        queuedFrom_ = from;
        return true;
    }

private:
    unsigned char Percent(unsigned char byte)
    {
        if (byte == '%') {
            if (const std::optional<unsigned> value = HexAt(text_, at_ + 1, 2)) {
                at_ += 3;
                return static_cast<unsigned char>(*value);
            }
        }
        ++at_;
        return byte == '+' ? ' ' : byte;
    }

    unsigned char Json()
    {
        const char escaped = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
        static constexpr std::string_view simple = "\"\\/bfnrt";
        static constexpr std::string_view meant = "\"\\/\b\f\n\r\t";
        if (const std::size_t which = simple.find(escaped); escaped != '\0' && which != std::string_view::npos) {
            at_ += 2;
            return static_cast<unsigned char>(meant[which]);
        }
        const std::optional<unsigned> unit = escaped == 'u' ? HexAt(text_, at_ + 2, 4) : std::nullopt;
        if (!unit) {
            ++at_;
            return '\\';
        }
        at_ += 6;
        char32_t value = *unit;
        if (value >= 0xD800 && value <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
            if (const std::optional<unsigned> low = HexAt(text_, at_ + 2, 4); low && *low >= 0xDC00 && *low <= 0xDFFF) {
                value = 0x10000 + ((value - 0xD800) << 10) + (*low - 0xDC00);
                at_ += 6;
            }
        }
        return Encoded(value);
    }

    // The first byte of the value's UTF-8, the others queued; a lone surrogate reads as a byte that
    // no UTF-8 holds.
    unsigned char Encoded(char32_t value)
    {
        const auto byte = [](char32_t bits) { return static_cast<unsigned char>(bits); };
        queued_ = 1;
        if (value < 0x80) {
            queuedCount_ = 1;
            return byte(value);
        }
        if (value >= 0xD800 && value <= 0xDFFF) {
            queuedCount_ = 1;
            return 0xFF;
        }
        if (value < 0x800) {
            queue_[1] = byte(0x80 | (value & 0x3F));
            queuedCount_ = 2;
            return byte(0xC0 | value >> 6);
        }
        if (value < 0x10000) {
            queue_[1] = byte(0x80 | (value >> 6 & 0x3F));
            queue_[2] = byte(0x80 | (value & 0x3F));
            queuedCount_ = 3;
            return byte(0xE0 | value >> 12);
        }
        queue_[1] = byte(0x80 | (value >> 12 & 0x3F));
        queue_[2] = byte(0x80 | (value >> 6 & 0x3F));
        queue_[3] = byte(0x80 | (value & 0x3F));
        queuedCount_ = 4;
        return byte(0xF0 | value >> 18);
    }

    std::string_view text_;
    Kind kind_;
    std::array<bool, 256> stops_;
    std::size_t at_ = 0;
    // The rest of the bytes of an escaped character.
    unsigned char queue_[4] = {};
    std::size_t queued_ = 0;
    std::size_t queuedCount_ = 0;
    std::size_t queuedFrom_ = 0;
};

void SecretValues::Add(std::string_view secret)
{
    if (secret.empty()) {
        return;
    }
    Secret added;
    unsigned char previous = 0;
    for (const char c : secret) {
        const auto byte = static_cast<unsigned char>(c);
        added.folded += static_cast<char>(Folded(previous, byte));
        previous = byte;
    }
    const std::string& folded = added.folded;
    added.fallback.assign(folded.size(), 0);
    for (std::size_t i = 1, matched = 0; i < folded.size(); ++i) {
        while (matched > 0 && folded[i] != folded[matched]) {
            matched = added.fallback[matched - 1];
        }
        if (folded[i] == folded[matched]) {
            ++matched;
        }
        added.fallback[i] = static_cast<uint32_t>(matched);
    }
    longest_ = std::max(longest_, folded.size());
    const auto first = static_cast<unsigned char>(folded[0]);
    begins_[first] = true;
    begins_[first >= 'a' && first <= 'z' ? first - 0x20 : first] = true;
    secrets_.push_back(std::move(added));
}

std::size_t SecretValues::LongestForm() const
{
    return longestFormPerByte * longest_;
}

std::string SecretValues::Hide(std::string_view text) const
{
    return Mask(text, TextExtent::Whole).Shown();
}

MaskedText SecretValues::Mask(std::string_view text, TextExtent extent) const
{
    // A secret that the rest of the text would complete begins within its longest form of the end.
    const std::size_t reach = LongestForm();
    const std::size_t unsettled = text.size() + 1 > reach ? text.size() + 1 - reach : 0;
    if (secrets_.empty()) {
        return MaskedText(text, {}, extent, unsettled);
    }
    std::vector<MaskedRange> found;
    Find(Reader(text, Reader::Kind::AsItStands, begins_), found);
    // The other readings only where they read something else.
    if (text.find('%') != std::string_view::npos || text.find('+') != std::string_view::npos) {
        Find(Reader(text, Reader::Kind::PercentDecoded, begins_), found);
    }
    if (text.find('\\') != std::string_view::npos) {
        Find(Reader(text, Reader::Kind::JsonUnescaped, begins_), found);
    }
    std::sort(found.begin(), found.end(), [](const MaskedRange& a, const MaskedRange& b) { return a.from < b.from; });
    // Secrets that overlap read as one.
    std::vector<MaskedRange> masked;
    for (const MaskedRange& range : found) {
        if (!masked.empty() && range.from < masked.back().to) {
            masked.back().to = std::max(masked.back().to, range.to);
        } else {
            masked.push_back({range.from, range.to});
        }
    }
    return MaskedText(text, masked, extent, unsettled);
}

void SecretValues::Find(Reader reader, std::vector<MaskedRange>& found) const
{
    // Where each of the last units read came from, as far back as the longest secret reaches.
    const std::size_t ringSize = std::bit_ceil(longest_);
    std::vector<std::size_t> starts(ringSize);
    std::vector<uint32_t> matched(secrets_.size(), 0);
    // How many secrets have matched in part.
    std::size_t underWay = 0;
    unsigned char previous = 0;
    Unit unit{};
    for (std::size_t read = 0;; ++read) {
        if (underWay == 0) {
            reader.Skip(previous);
        }
        if (!reader.Next(unit)) {
            return;
        }
        const auto byte = static_cast<char>(Folded(previous, unit.byte));
        previous = unit.byte;
        starts[read & (ringSize - 1)] = unit.from;
        for (std::size_t i = 0; i < secrets_.size(); ++i) {
            const Secret& secret = secrets_[i];
            uint32_t length = matched[i];
            underWay -= length > 0 ? 1 : 0;
            while (length > 0 && secret.folded[length] != byte) {
                length = secret.fallback[length - 1];
            }
            if (secret.folded[length] == byte) {
                ++length;
            }
            if (length == secret.folded.size()) {
                found.push_back({starts[(read + 1 - length) & (ringSize - 1)], unit.to});
                length = secret.fallback[length - 1];
            }
            underWay += length > 0 ? 1 : 0;
            matched[i] = length;
        }
    }
}

} // namespace NexluminaBootStrapper::Os
