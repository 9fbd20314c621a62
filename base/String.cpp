/*
 * Builds, edits, compares and searches UTF-16 text held as a block, a unit count that includes the
 * closing NUL, and a capacity. Assignment goes through AssignUnits, which sizes the block exactly,
 * and appending through AppendUnits, which grows it with slack. A count of 0 means empty, and then
 * there may be no block, so readers go through CStr or View. Text that may lie in the String's own
 * block is copied before that block is resized. The search and fold functions near the top work on
 * plain NUL-terminated text and carry the methods below.
 */
#include "base/String.h"

#include "base/Slack.h"
#include "base/StringList.h"
#include "base/TextConversion.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

// CStr hands this out for an empty String, so a reader finds a NUL even when there is no heap
// block.
constexpr char16_t emptyText[1] = {0};

// The C library's upper-casing in the "C" locale: only a-z fold.
char16_t FoldForComparison(char16_t unit)
{
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
}

bool EqualForComparison(std::u16string_view a, std::u16string_view b)
{
    // Texts of different length are unequal, and a NUL inside a text is compared like any other
    // unit.
    return std::ranges::equal(a, b, {}, FoldForComparison, FoldForComparison);
}

// Units up to n, stopping at a NUL, never reading past it.
uint32_t BoundedLength(const char16_t* text, uint32_t n)
{
    uint32_t length = 0;
    // The bound is tested before the unit is read, so text needs no NUL within its first n units.
    // Null text has length 0.
    while (text != nullptr && length < n && text[length] != 0) {
        ++length;
    }
    return length;
}

} // namespace

uint32_t WideLength(const char16_t* text)
{
    return text == nullptr ? 0 : static_cast<uint32_t>(std::char_traits<char16_t>::length(text));
}

int32_t WideCompareNoCase(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b) {
        const int32_t difference = int32_t{FoldForComparison(*a)} - int32_t{FoldForComparison(*b)};
        // When the units agree, a NUL in a is a NUL in b as well, so one test ends both texts. The
        // sign follows the folded units: "a" against "B" gives 65 - 66 = -1.
        if (difference != 0 || *a == 0) {
            return difference;
        }
    }
}

int32_t WideCompareNoCaseN(const char16_t* a, const char16_t* b, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i, ++a, ++b) {
        const int32_t difference = int32_t{FoldForComparison(*a)} - int32_t{FoldForComparison(*b)};
        if (difference != 0 || *a == 0) {
            return difference;
        }
    }
    // The first n units match. An n of 0 ends here too, as equal.
    return 0;
}

const char16_t* WideFindNoCase(const char16_t* haystack, const char16_t* needle)
{
    // An empty or null needle is never found, and the subtraction below can't wrap.
    if (WideLength(needle) == 0) {
        return nullptr;
    }
    const uint32_t rest = WideLength(needle) - 1;
    const char16_t first = ToUpperChar(needle[0]);
    for (; *haystack != 0; ++haystack) {
        // A one-unit needle leaves rest at 0, which compares as equal. Reading at haystack + 1
        // stays in bounds: the current unit is not the NUL, and the compare stops at the closing
        // one.
        if (ToUpperChar(*haystack) == first && WideCompareNoCaseN(haystack + 1, needle + 1, rest) == 0) {
            return haystack;
        }
    }
    return nullptr;
}

// One unit maps to one unit, so folding a text keeps its length and every position in it. Units
// above 0xFF come back unchanged.
char16_t ToUpperChar(char16_t unit)
{
    if ((unit >= 0x61 && unit <= 0x7A) || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF0 && unit != 0xF7)) {
        return static_cast<char16_t>(unit - 32);
    }
    switch (unit) {
    case 0x9C: return 0x8C;
    case 0xFF: return 0x9F;
    default: return unit;
    }
}

char16_t ToLowerChar(char16_t unit)
{
    if ((unit >= 0x41 && unit <= 0x5A) || (unit >= 0xC0 && unit <= 0xDE && unit != 0xD0)) {
        return static_cast<char16_t>(unit + 32);
    }
    // These pairs don't lie 32 apart, so the rule above can't cover them.
    switch (unit) {
    case 0x8C: return 0x9C;
    case 0x9F: return 0xFF;
    default: return unit;
    }
}

String::String(const char* text)
{
    if (text != nullptr && *text != 0) {
        const AnsiToWide wide(text);
        AssignUnits(wide.Get(), WideLength(wide.Get()));
    }
}

String::String(const char16_t* text)
{
    AssignUnits(text, WideLength(text));
}

String::String(uint32_t unitCount, const char16_t* text)
{
    if (unitCount == 0) {
        return;
    }
    // The String gets unitCount units even if text ends sooner: "ab" with a count of 5 gives
    // length 5, the last three units being NUL.
    const uint32_t available = BoundedLength(text, unitCount);
    AssignUnits(text, available);
    if (available < unitCount) {
        Reserve(unitCount);
        // The fill runs one unit past unitCount to write the closing NUL as well.
        std::fill(units_.Get() + available, units_.Get() + unitCount + 1, u'\0');
        count_ = unitCount + 1;
    }
}

String::String(const String& other) : String(other, 0) {}

String::String(const String& other, uint32_t extraUnits)
{
    if (other.count_ == 0) {
        return;
    }
    // The extra room lets a following append of that many units stay within this block. An empty
    // source returns above and reserves nothing.
    capacity_ = other.count_ + extraUnits;
    units_.Resize(capacity_);
    std::memcpy(units_.Get(), other.units_.Get(), std::size_t{other.count_} * sizeof(char16_t));
    count_ = other.count_;
}

// The source's counts drop to 0 along with its block, so it remains a valid empty String.
String::String(String&& other) noexcept
    : units_(std::move(other.units_)), count_(std::exchange(other.count_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{
}

String::~String()
{
    count_ = capacity_ = 0;
}

String& String::operator=(const String& other)
{
    if (this != &other) {
        // The length is passed on rather than measured, so NULs inside the text survive. Assign,
        // by contrast, stops at the first NUL.
        AssignUnits(other.CStr(), other.Length());
    }
    return *this;
}

void String::Assign(const char16_t* text)
{
    // The String's own text from its first unit is already in place. A pointer further into the
    // block is left to AssignUnits.
    if (text != nullptr && text == units_.Get()) {
        return;
    }
    AssignUnits(text, WideLength(text));
}

void String::AssignUnits(const char16_t* text, uint32_t length)
{
    // Resizing could move or cut the block that text points into, so the piece is copied out
    // first. The second call then reads from the copy and can't come back here.
    if (length > 0 && PointsIntoBlock(text)) {
        const String piece(length, text);
        AssignUnits(piece.CStr(), length);
        return;
    }
    // An empty text gets no room at all, not even for a NUL.
    count_ = capacity_ = length == 0 ? 0 : length + 1;
    units_.Resize(capacity_);
    if (length > 0) {
        std::memcpy(units_.Get(), text, std::size_t{length} * sizeof(char16_t));
        units_.Get()[length] = u'\0';
    }
}

String String::operator+(const String& right) const
{
    return *this + right.CStr();
}

String String::operator+(const char16_t* right) const
{
    const uint32_t rightLength = WideLength(right);
    if (rightLength == 0) {
        return *this;
    }
    // A non-empty left side already counts its NUL, so "abc" + "de" asks for 4 + 2 = 6 units, an
    // exact fit.
    String result(*this, rightLength + (count_ == 0 ? 1 : 0));
    result.AppendUnits(right, rightLength);
    // With an empty left side the append has grown the block with slack; the copy cuts it back to
    // the exact size.
    return String(result);
}

String& String::operator+=(const String& right)
{
    // Appending a String to itself needs a copy, since growing the block could move the source
    // units away.
    if (&right == this) {
        const String copy(right);
        AppendUnits(copy.CStr(), copy.Length());
    } else {
        AppendUnits(right.CStr(), right.Length());
    }
    return *this;
}

void String::Append(const char16_t* text)
{
    const uint32_t length = WideLength(text);
    if (length > 0 && PointsIntoBlock(text)) {
        const String copy(length, text);
        AppendUnits(copy.CStr(), length);
    } else {
        AppendUnits(text, length);
    }
}

void String::AppendUnit(char16_t unit)
{
    // A NUL unit is dropped instead of appended, because it would otherwise count as part of the
    // text.
    AppendUnits(&unit, unit == 0 ? 0 : 1);
}

// text must not point into this String's block: callers copy such text first.
void String::AppendUnits(const char16_t* text, uint32_t length)
{
    if (length == 0) {
        return;
    }
    // Writing starts on the old closing NUL, so the joined text has just one, at its end. "abc"
    // plus two units starts at 3 and needs 3 + 2 + 1 = 6.
    const uint32_t start = Length();
    const uint32_t newCount = start + length + 1;
    if (newCount > capacity_) {
        capacity_ = CalculateSlack(newCount, capacity_, sizeof(char16_t));
        units_.Resize(capacity_);
    }
    std::memcpy(units_.Get() + start, text, std::size_t{length} * sizeof(char16_t));
    units_.Get()[start + length] = u'\0';
    count_ = newCount;
}

void String::Reserve(uint32_t units)
{
    // Room only grows here, and count_ stays as it was, so the text itself doesn't change.
    if (units + 1 > capacity_) {
        capacity_ = units + 1;
        units_.Resize(capacity_);
    }
}

bool String::PointsIntoBlock(const char16_t* text) const
{
    // std::less orders pointers into unrelated blocks too, which the plain < operator doesn't
    // promise.
    const std::less<const char16_t*> before;
    return units_.Get() != nullptr && !before(text, units_.Get()) && before(text, units_.Get() + capacity_);
}

const char16_t* String::CStr() const
{
    return count_ == 0 ? emptyText : units_.Get();
}

String String::Left(int32_t n) const
{
    // Clamping in 64 bits turns a negative n into 0 and an n beyond the text into the whole text.
    const uint32_t length = static_cast<uint32_t>(std::clamp<int64_t>(n, 0, Length()));
    return String(length, CStr());
}

String String::Right(int32_t n) const
{
    const uint32_t length = static_cast<uint32_t>(std::clamp<int64_t>(n, 0, Length()));
    return String(length, CStr() + Length() - length);
}

String String::Mid(uint32_t start, uint32_t n) const
{
    const uint32_t from = std::min(start, Length());
    // The sum is taken in 64 bits so that a huge n can't wrap: "hello" from 2 with n = 0xFFFFFFFF
    // ends at 5 and gives "llo".
    const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{from} + n, Length()));
    return String(to - from, CStr() + from);
}

int32_t String::Find(const String& needle, bool reverse, bool ignoreCase, int32_t start) const
{
    return Find(needle.CStr(), reverse, ignoreCase, start);
}

int32_t String::Find(const char16_t* needle, bool reverse, bool ignoreCase, int32_t start) const
{
    if (needle == nullptr) {
        return -1;
    }
    if (reverse && ignoreCase) {
        // Folding keeps positions, so an index found in the upper-case copy holds for this text
        // too.
        return ToUpper().Find(String(needle).ToUpper().CStr(), true, false, start);
    }
    const std::u16string_view text = View();
    const std::u16string_view wanted(needle);
    if (reverse) {
        // In a reverse search start is the end limit: a match must lie wholly before it. In
        // "a.b.c", "." is found at 3 with start -1, but at 1 with start 3.
        const int64_t end = start < 0 ? text.size() : std::min<int64_t>(start, text.size());
        if (wanted.empty()) {
            return static_cast<int32_t>(end - 1);
        }
        for (int64_t position = end - static_cast<int64_t>(wanted.size()); position >= 0; --position) {
            if (text.substr(static_cast<std::size_t>(position), wanted.size()) == wanted) {
                return static_cast<int32_t>(position);
            }
        }
        return -1;
    }
    // A negative start becomes 0, and one past the end is drawn back to the last unit. Callers
    // that step through the text must therefore stop at the end themselves, as Replace does.
    const auto from = static_cast<uint32_t>(std::clamp<int64_t>(start, 0, std::max<int64_t>(Length() - int64_t{1}, 0)));
    if (ignoreCase) {
        if (wanted.empty()) {
            return -1;
        }
        const char16_t* const found = WideFindNoCase(CStr() + from, needle);
        return found == nullptr ? -1 : static_cast<int32_t>(found - CStr());
    }
    const std::size_t found = text.find(wanted, from);
    return found == std::u16string_view::npos ? -1 : static_cast<int32_t>(found);
}

bool String::StartsWith(const String& other) const
{
    // No length test is needed: a text shorter than the prefix meets its own NUL, and the compare
    // stops there.
    return !other.IsEmpty() && WideCompareNoCaseN(CStr(), other.CStr(), other.Length()) == 0;
}

bool String::EndsWith(const String& other) const
{
    // The length test must come first, or the unsigned subtraction would wrap.
    return !other.IsEmpty() && other.Length() <= Length()
        && EqualForComparison(View().substr(Length() - other.Length()), other.View());
}

bool String::operator==(const String& other) const
{
    return EqualForComparison(View(), other.View());
}

bool String::operator!=(const String& other) const
{
    return !(*this == other);
}

String String::ToUpper() const
{
    String result(*this);
    // An empty text never enters the loop, so UnitAt isn't used without a block.
    for (uint32_t i = 0; i < result.Length(); ++i) {
        result.UnitAt(i) = ToUpperChar(result.UnitAt(i));
    }
    return result;
}

String String::ToLower() const
{
    String result(*this);
    for (uint32_t i = 0; i < result.Length(); ++i) {
        result.UnitAt(i) = ToLowerChar(result.UnitAt(i));
    }
    return result;
}

String String::Replace(const char16_t* from, const char16_t* to, bool ignoreCase) const
{
    const uint32_t fromLength = WideLength(from);
    if (IsEmpty() || fromLength == 0) {
        return *this;
    }
    const uint32_t toLength = WideLength(to);
    String result;
    uint32_t scan = 0;
    for (;;) {
        // Each search starts behind the last match and reads this String, not the result, so
        // replacement text isn't searched again. "a-b-c" with "-" to "+" appends "a", "+", "b",
        // "+" and leaves "c" for the end.
        const int32_t found = Find(from, false, ignoreCase, static_cast<int32_t>(scan));
        if (found < 0) {
            break;
        }
        result.AppendUnits(CStr() + scan, static_cast<uint32_t>(found) - scan);
        result.AppendUnits(to, toLength);
        scan = static_cast<uint32_t>(found) + fromLength;
        // Find would draw a start at the end back to the last unit and could match it a second
        // time.
        if (scan >= Length()) {
            break;
        }
    }
    result.AppendUnits(CStr() + scan, Length() - std::min(scan, Length()));
    return result;
}

uint32_t String::ReplaceInPlace(const char16_t* fromText, const char16_t* toText)
{
    if (fromText == nullptr || toText == nullptr) {
        return 0;
    }
    // Own copies: either text may point into the block that is rebuilt below.
    const String fromCopy(fromText);
    const String toCopy(toText);
    const char16_t* const from = fromCopy.CStr();
    const char16_t* const to = toCopy.CStr();
    const uint32_t fromLength = WideLength(from);
    // This comparison is exact, so a replacement that changes only letter case still goes ahead.
    if (Length() < 1 || fromLength == 0 || std::u16string_view(from) == std::u16string_view(to)) {
        return 0;
    }
    const uint32_t toLength = WideLength(to);
    uint32_t replaced = 0;
    if (fromLength != toLength) {
        if (Find(from, false, false, 0) < 0) {
            return 0;
        }
        // The appends below overwrite this String's block, so the source is read from a copy.
        const String old(*this);
        units_.Resize(old.count_);
        capacity_ = old.count_;
        // With the count at 0 the first append writes at the start of the block. The room for the
        // old text is kept, so a result that isn't longer needs no growth.
        count_ = 0;
        const char16_t* rest = old.CStr();
        while (const char16_t* const found = WideFindNoCase(rest, from)) {
            AppendUnits(rest, static_cast<uint32_t>(found - rest));
            AppendUnits(to, toLength);
            rest = found + fromLength;
            ++replaced;
        }
        AppendUnits(rest, WideLength(rest));
        return replaced;
    }
    // Equal lengths allow overwriting in place: neither the count nor the closing NUL changes.
    char16_t* const text = units_.Get();
    const char16_t* scan = text;
    while (const char16_t* const found = WideFindNoCase(scan, from)) {
        char16_t* const target = text + (found - text);
        std::memcpy(target, to, std::size_t{toLength} * sizeof(char16_t));
        ++replaced;
        // Scanning goes on behind the written text, so a replacement that contains the search text
        // isn't replaced again.
        scan = target + fromLength;
        if (*scan == 0) {
            break;
        }
    }
    return replaced;
}

uint32_t String::Split(StringList& list, const char16_t* delimiter, bool removeEmpty) const
{
    list.Empty(0);
    const std::u16string_view text = View();
    // A null or empty delimiter leaves the whole text as one piece.
    const std::u16string_view separator = delimiter == nullptr ? std::u16string_view() : delimiter;
    std::size_t pieceStart = 0;
    if (!separator.empty()) {
        for (std::size_t found = text.find(separator); found != std::u16string_view::npos;
             found = text.find(separator, pieceStart)) {
            list.Add(String(static_cast<uint32_t>(found - pieceStart), text.data() + pieceStart));
            pieceStart = found + separator.size();
        }
    }
    // The rest after the last delimiter is added even when empty: "a,,b," gives "a", "", "b", "",
    // and with removeEmpty just "a" and "b".
    list.Add(String(static_cast<uint32_t>(text.size() - pieceStart), text.data() + pieceStart));
    if (removeEmpty) {
        list.RemoveEmpty();
    }
    return list.Count();
}

bool String::IsNumeric() const
{
    const std::u16string_view text = View();
    // A minus may stand only in front, while one dot may stand anywhere: "-1.5" passes, "1-5" and
    // "1.2.3" don't.
    if (text.empty() || !(text[0] == u'-' || text[0] == u'.' || IsDigit(text[0]))) {
        return false;
    }
    if (std::ranges::count(text, u'.') > 1) {
        return false;
    }
    return std::ranges::all_of(text.substr(1), [](char16_t unit) { return unit == u'.' || IsDigit(unit); });
}

} // namespace NexluminaBootStrapper
