/*
 * Converts text between UTF-16 and UTF-8, and numbers, booleans and bytes to and from text. There
 * are two pairs of converters: AnsiToWide and WideToAnsi, which also speak UTF-8, join surrogate
 * pairs and mark bad input with U+FFFD, while WideToUtf8 and Utf8ToWide work on single units and
 * mark what they refuse with "?". Each converter sizes its buffer for the worst case up front,
 * fills it in one pass and ends it with a NUL. Both decoders share DecodeSequence and decide for
 * themselves what to do with a bad sequence. The number formatters write into caller-supplied
 * arrays and return a length.
 */
#include "base/TextConversion.h"

#include "base/HexDigit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include <sys/mman.h>

namespace NexluminaBootStrapper {
namespace {

constexpr char16_t replacementMark = u'?';
constexpr char32_t replacementCharacter = 0xFFFD;

// The units that the web-facing UTF-8 codec refuses besides 0xFFFE and 0xFFFF.
constexpr char16_t refusedSurrogates[] = {0xD800, 0xDB7F, 0xDB80, 0xDBFF, 0xDC00, 0xDF80, 0xDFFF};

bool IsRefusedUnit(char32_t value)
{
    return value == 0xFFFE || value == 0xFFFF || std::ranges::find(refusedSurrogates, value) != std::end(refusedSurrogates);
}

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::size_t EncodedSize(char32_t value)
{
    // Must agree with the byte counts that Encode writes, since Convert checks its room with this.
    return value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
}

// Returns the position after the last byte and writes no NUL. 0xE9 takes two bytes: 0xC0 | 3 =
// 0xC3, then 0x80 | 0x29 = 0xA9.
char* Encode(char32_t value, char* out)
{
    const auto byte = [](char32_t bits) { return static_cast<char>(static_cast<unsigned char>(bits)); };
    switch (EncodedSize(value)) {
    case 1:
        *out++ = byte(value);
        break;
    case 2:
        *out++ = byte(0xC0 | (value >> 6));
        *out++ = byte(0x80 | (value & 0x3F));
        break;
    case 3:
        *out++ = byte(0xE0 | (value >> 12));
        *out++ = byte(0x80 | ((value >> 6) & 0x3F));
        *out++ = byte(0x80 | (value & 0x3F));
        break;
    default:
        *out++ = byte(0xF0 | (value >> 18));
        *out++ = byte(0x80 | ((value >> 12) & 0x3F));
        *out++ = byte(0x80 | ((value >> 6) & 0x3F));
        *out++ = byte(0x80 | (value & 0x3F));
        break;
    }
    return out;
}

// One UTF-8 sequence read from `text`, never past its NUL.
struct Decoded {
    char32_t value;
    std::size_t length; // bytes consumed; 0 when the lead's continuation bytes are missing or malformed
    bool wellFormed;    // the value obeys the minimum and maximum of its sequence length
};

// The caller has already ruled out ASCII and continuation bytes, so every lead below 0xE0 counts
// as the start of a two-byte sequence.
Decoded DecodeSequence(const unsigned char* text)
{
    const unsigned char lead = text[0];
    std::size_t continuations = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    char32_t maximum = 0x10FFFF;
    if (lead < 0xE0) {
        continuations = 1, value = lead & 0x1F, minimum = 0x80;
    } else if (lead < 0xF0) {
        continuations = 2, value = lead & 0x0F, minimum = 0x800;
    } else if (lead < 0xF8) {
        continuations = 3, value = lead & 0x07, minimum = 0x10000;
    } else if (lead < 0xFC) {
        // A minimum above the maximum makes these longer forms never well formed, yet their length
        // is still reported so that a caller can skip them whole.
        continuations = 4, value = 0, minimum = 1, maximum = 0;
    } else {
        continuations = 5, value = 0, minimum = 1, maximum = 0;
    }
    for (std::size_t i = 1; i <= continuations; ++i) {
        // A NUL isn't a continuation byte, so a sequence cut off by the end of the text stops here
        // and reads no further.
        if (!IsContinuation(text[i])) {
            return {0, 0, false};
        }
        value = (value << 6) | (text[i] & 0x3F);
    }
    // C3 A9 gives 3 << 6 | 0x29 = 0xE9. C0 80 gives 0, below the minimum of 0x80: length 2, but
    // not well formed.
    return {value, continuations + 1, value >= minimum && value <= maximum};
}

// Copies the leading units from 1 to 0x7F as bytes, sixteen at a time where it can; returns how
// many.
std::size_t CopyAsciiRun(const char16_t* units, std::size_t n, char* out)
{
    constexpr std::size_t blockUnits = 16;
    constexpr uint64_t ones = 0x0001000100010001u;
    constexpr uint64_t highBits = 0x8000800080008000u;
    constexpr uint64_t nonAscii = 0xFF80FF80FF80FF80u;
    std::size_t i = 0;
    // Only full blocks are taken here; the loop at the end handles the remainder.
    for (; i + blockUnits <= n; i += blockUnits) {
        // Four units a word: one test finds a unit of 0x80 or more, the other a NUL unit.
        uint64_t words[blockUnits / 4];
        std::memcpy(words, units + i, sizeof words);
        uint64_t wide = 0;
        uint64_t nul = 0;
        for (const uint64_t word : words) {
            wide |= word & nonAscii;
            // Subtracting 1 from a zero unit borrows and sets its top bit, while ~word masks out
            // units whose top bit was already set. A unit of 0x41 becomes 0x40 and leaves no mark.
            nul |= (word - ones) & ~word & highBits;
        }
        if ((wide | nul) != 0) {
            // The block holds a unit that ends the run; the loop below copies what comes before it
            // and finds the exact place.
            break;
        }
        char16_t block[blockUnits];
        std::memcpy(block, words, sizeof block);
        char bytes[blockUnits];
        for (std::size_t k = 0; k < blockUnits; ++k) {
            bytes[k] = static_cast<char>(block[k]);
        }
        std::memcpy(out + i, bytes, sizeof bytes);
    }
    for (; i < n && units[i] != 0 && units[i] < 0x80; ++i) {
        out[i] = static_cast<char>(units[i]);
    }
    return i;
}

} // namespace

void AdviseLargeBlock(void* block, std::size_t bytes)
{
    constexpr std::size_t largeBytes = std::size_t{4} << 20;
    constexpr std::size_t pageBytes = 4096;
    // Small blocks are left alone. From here on the block spans many pages, so the rounding below
    // can't leave an empty or negative range.
    if (bytes < largeBytes) {
        return;
    }
    // Only whole pages inside the block; the advice is a hint, and its failure changes nothing.
    const auto first = (reinterpret_cast<uintptr_t>(block) + pageBytes - 1) & ~uintptr_t{pageBytes - 1};
    // The start is rounded up and the end down: a block at 0x1010 is advised from 0x2000.
    const auto last = (reinterpret_cast<uintptr_t>(block) + bytes) & ~uintptr_t{pageBytes - 1};
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

AnsiToWide::AnsiToWide(const char* text)
{
    if (text == nullptr) {
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const std::size_t length = std::strlen(text);
    // One unit per byte is enough: four bytes become at most two units, and a bad byte becomes
    // one.
    char16_t* out = Buffer(length + 1);
    for (std::size_t i = 0; i < length;) {
        // Unless a full sequence is accepted below, one byte is consumed and gives one U+FFFD. The
        // next byte is then read afresh, so E2 82 followed by "A" yields two marks and the "A".
        char32_t value = replacementCharacter;
        std::size_t consumed = 1;
        if (bytes[i] < 0x80) {
            value = bytes[i];
        } else if (bytes[i] >= 0xC2 && bytes[i] <= 0xF4) {
            const Decoded decoded = DecodeSequence(bytes + i);
            // A surrogate has no valid UTF-8 form of its own, so ED A0 80 comes out as three
            // marks.
            const bool surrogate = decoded.value >= 0xD800 && decoded.value <= 0xDFFF;
            if (decoded.length > 0 && decoded.wellFormed && !surrogate) {
                value = decoded.value;
                consumed = decoded.length;
            }
        }
        // Values past 16 bits are split into a pair: 0x1F600 less 0x10000 is 0xF600, which gives
        // 0xD800 + 0x3D and 0xDC00 + 0x200.
        if (value >= 0x10000) {
            *out++ = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(value);
        }
        i += consumed;
    }
    *out = 0;
}

WideToAnsi::WideToAnsi(const char16_t* text)
{
    if (text == nullptr) {
        return;
    }
    const std::u16string_view units(text);
    // Three bytes per unit at most: a pair takes four bytes for its two units.
    char* out = Buffer(3 * units.size() + 1);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t value = units[i];
        // The bound is tested before the next unit is read. A high surrogate with no low one
        // behind it, or a low one by itself, becomes U+FFFD.
        if (IsHighSurrogate(units[i]) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            value = 0x10000 + ((char32_t{units[i]} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00);
            // The low half has been used up along with the high one.
            ++i;
        } else if (IsHighSurrogate(units[i]) || IsLowSurrogate(units[i])) {
            value = replacementCharacter;
        }
        out = Encode(value, out);
    }
    *out = 0;
}

WideToUtf8::WideToUtf8(const char16_t* text)
{
    if (text != nullptr) {
        Convert(text, std::char_traits<char16_t>::length(text));
    }
}

WideToUtf8::WideToUtf8(const String& text)
{
    // Passing the length saves measuring the text, but Convert still stops at a NUL inside it.
    Convert(text.CStr(), text.Length());
}

void WideToUtf8::Convert(const char16_t* units, std::size_t length)
{
    const std::size_t room = 4 * (length + 1);
    char* const start = Buffer(room);
    char* out = start;
    for (std::size_t i = 0; i < length;) {
        // Plain text goes through in bulk. After the run the next unit is the end, a NUL, or a
        // unit of 0x80 or more that needs encoding.
        const std::size_t ascii = CopyAsciiRun(units + i, length - i, out);
        i += ascii;
        out += ascii;
        if (i == length || units[i] == 0) {
            break;
        }
        // Surrogate pairs aren't joined here: a surrogate outside the refused list is encoded by
        // itself in three bytes.
        const char32_t value = IsRefusedUnit(units[i]) ? replacementMark : units[i];
        // Using >= rather than > keeps one byte free for the closing NUL.
        if (static_cast<std::size_t>(out - start) + EncodedSize(value) >= room) {
            break;
        }
        out = Encode(value, out);
        ++i;
    }
    *out = 0;
    // The length leaves out the closing NUL.
    length_ = static_cast<std::size_t>(out - start);
}

Utf8ToWide::Utf8ToWide(const char* text)
{
    if (text == nullptr) {
        return;
    }
    const std::size_t length = std::strlen(text);
    char16_t* const out = Buffer(length + 1);
    // Utf8ToWideUnits writes no NUL itself but returns the place for it.
    out[Utf8ToWideUnits(text, length, out)] = 0;
}

// out needs room for one unit per input byte, and text must end in a NUL even though its length is
// given.
std::size_t Utf8ToWideUnits(const char* text, std::size_t length, char16_t* const out)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    char16_t* next = out;
    for (std::size_t i = 0; i < length;) {
        if (bytes[i] == 0) {
            break;
        }
        if (bytes[i] < 0x80) {
            *next++ = bytes[i++];
            continue;
        }
        *next++ = replacementMark;
        // The mark has been written in advance and stays unless a good value replaces it below. A
        // stray continuation byte gets one mark of its own.
        if (IsContinuation(bytes[i])) {
            ++i;
            continue;
        }
        // A sequence reads no further than the NUL that ends every text decoded here.
        const Decoded decoded = DecodeSequence(bytes + i);
        if (decoded.length == 0) {
            // Only the lead is skipped when its continuation bytes are missing; what follows is
            // read on its own terms.
            ++i;
            continue;
        }
        // A value of 0x10000 or more would need two units, so it keeps the single mark.
        if (decoded.wellFormed && decoded.value < 0x10000 && !IsRefusedUnit(decoded.value)) {
            next[-1] = static_cast<char16_t>(decoded.value);
        }
        // A complete sequence is consumed whole even when refused, so C0 80 gives one mark, not
        // two.
        i += decoded.length;
    }
    return static_cast<std::size_t>(next - out);
}

String IntToString(int32_t value)
{
    char16_t text[20];
    char digits[20];
    const std::size_t length = FormatDecimal(value, digits);
    std::copy(digits, digits + length, text);
    return String(static_cast<uint32_t>(length), text);
}

// out needs up to 20 characters, as for the smallest int64_t, and gets no NUL.
std::size_t FormatDecimal(int64_t value, char* out)
{
    char reversed[20];
    std::size_t n = 0;
    // The magnitude in unsigned arithmetic, so that the smallest value negates safely.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Testing at the end lets 0 produce one digit. Digits come out lowest first: -42 stores "2",
    // "4", and the loop below turns them around behind the minus.
    do {
        reversed[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::size_t length = 0;
    if (value < 0) {
        out[length++] = '-';
    }
    while (n > 0) {
        out[length++] = reversed[--n];
    }
    return length;
}

// Returns the length without writing a NUL on the exact path. The length is at most 51, which
// leaves the caller room to add one.
std::size_t FormatFixedSix(double value, char (&out)[52])
{
    // Below this the value times 10^6 fits 64 bits; beyond it (and for infinities and NaN) the C
    // library formats.
    constexpr double exactLimit = 1e12;
    // The test is negated so that NaN, for which every comparison is false, goes to the C library
    // too.
    if (!(std::fabs(value) < exactLimit)) {
        const int length = std::snprintf(out, sizeof out, "%f", value);
        // snprintf reports the length the full text would have had, so a longer one is cut to what
        // fits, and a failure counts as 0.
        return std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), sizeof out - 1);
    }
    // value = mantissa * 2^exponent exactly; scaled = value * 10^6 rounded to nearest, ties to even.
    const auto bits = std::bit_cast<uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    // Normal numbers have an implied leading 1 bit that isn't stored; those with a biased exponent
    // of 0 don't.
    const uint64_t mantissa = biased == 0 ? fraction : fraction | uint64_t{1} << 52;
    // 1075 is the exponent bias of 1023 plus the 52 fraction bits, since the mantissa is treated
    // as a whole number.
    const int exponent = (biased == 0 ? 1 : biased) - 1075;
    // A 53-bit mantissa times a 20-bit factor needs up to 73 bits, hence the 128-bit product.
    const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * 1000000u;
    uint64_t scaled = 0;
    if (exponent >= 0) {
        scaled = static_cast<uint64_t>(product << exponent);
    } else if (exponent > -128) {
        // The shift is at most 127, which a 128-bit value allows. Smaller exponents skip this
        // branch and leave scaled at 0, being far below half a millionth.
        const int shift = -exponent;
        const unsigned __int128 quotient = product >> shift;
        const unsigned __int128 remainder = product - (quotient << shift);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        scaled = static_cast<uint64_t>(quotient);
        // 0.0078125 scales to exactly 7812.5 and stays at the even 7812, giving "0.007812".
        // 0.0234375 scales to 23437.5 and goes up to 23438.
        if (remainder > half || (remainder == half && (scaled & 1) != 0)) {
            ++scaled;
        }
    }
    std::size_t length = 0;
    // The sign bit is read, not the value compared with 0, so -0.0 prints as "-0.000000".
    if (std::signbit(value)) {
        out[length++] = '-';
    }
    length += FormatDecimal(static_cast<int64_t>(scaled / 1000000), out + length);
    out[length++] = '.';
    uint64_t decimals = scaled % 1000000;
    // Filling from the right keeps the leading zeros: 7812 becomes "007812".
    for (std::size_t i = 6; i > 0; --i) {
        out[length + i - 1] = static_cast<char>('0' + decimals % 10);
        decimals /= 10;
    }
    return length + 6;
}

String UInt64ToString(uint64_t value)
{
    // The largest value has 20 digits, plus the NUL.
    char text[21];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    return String(text);
}

String FloatToString(double value)
{
    char text[52];
    const std::size_t length = FormatFixedSix(value, text);
    text[length] = 0;
    String result(text);
    // Infinities and NaN are printed without a dot, so one is added, as in "inf.".
    if (result.Find(u".") < 0) {
        result.AppendUnit(u'.');
    }
    return result;
}

String BoolToString(bool value)
{
    return String(value ? u"true" : u"false");
}

int32_t StringToInt(const String& text)
{
    // atoi's reading rules, without its undefined behaviour on overflow: out-of-range values clamp.
    const WideToAnsi narrow(text.CStr());
    // Text that doesn't start with a number gives 0, and trailing characters are ignored: "12abc"
    // is 12. "3000000000" fits here and is then clamped to 2147483647.
    const long long value = std::strtoll(narrow.Get(), nullptr, 10);
    return static_cast<int32_t>(
        std::clamp<long long>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

String BytesToHexString(const uint8_t* bytes, uint32_t n)
{
    static constexpr char16_t digits[] = u"0123456789abcdef";
    String result;
    // Two digits per byte are reserved at once, so the appends below don't reallocate.
    result.Reserve(2 * n);
    for (uint32_t i = 0; i < n; ++i) {
        // The high half comes first: 0x1F becomes "1f".
        result.AppendUnit(digits[bytes[i] >> 4]);
        result.AppendUnit(digits[bytes[i] & 0x0F]);
    }
    return result;
}

bool HexStringToBytes(const String& text, Array<uint8_t>& bytes)
{
    // Any other character counts as 0, as it always has.
    const auto nibble = [](char16_t unit) {
        return static_cast<uint8_t>(std::max(0, HexDigitValue(static_cast<char>(unit & 0xFF))));
    };
    // An odd count gets a leading zero, so "abc" is read as "0abc" and gives 0x0A, 0xBC.
    const String digits = text.Length() % 2 == 1 ? String(u"0") + text : text;
    bytes.Clear();
    bytes.SetCount(digits.Length() / 2, 0);
    for (uint32_t i = 0; i < bytes.Count(); ++i) {
        bytes[i] = static_cast<uint8_t>(nibble(digits.UnitAt(2 * i)) << 4 | nibble(digits.UnitAt(2 * i + 1)));
    }
    // The result is true for every input, since unknown characters are read as 0 instead of being
    // refused.
    return true;
}

bool IsDigit(char16_t unit)
{
    return unit >= u'0' && unit <= u'9';
}

const String& PathSeparator()
{
    // Built once, on the first call; callers share this one object by reference.
    static const String separator(u"\\");
    return separator;
}

int32_t MinInt(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

int32_t MaxInt(int32_t a, int32_t b)
{
    return a > b ? a : b;
}

int32_t ClampInt(int32_t value, int32_t low, int32_t high)
{
    // low is tested first. If low lies above high, a value below low gives low and any other gives
    // high.
    return value < low ? low : MinInt(value, high);
}

uint32_t ClampUInt(uint32_t value, uint32_t low, uint32_t high)
{
    return value < low ? low : (value < high ? value : high);
}

} // namespace NexluminaBootStrapper
