#pragma once

#include "base/Array.h"
#include "base/String.h"

#include <cstdint>
#include <memory>

namespace NexluminaBootStrapper {

// Scoped converters: the converted, NUL-terminated text lives in an inline buffer, or on the heap
// when it does not fit, until the converter is destroyed. A null input gives a null Get().
// The narrow ("ANSI") encoding of this platform is UTF-8, and it is lossless: surrogate pairs
// combine, and what cannot be represented becomes U+FFFD.
// Asks the system to back a large block that is about to be written with huge pages, which take a
// small part of the page faults of a first write; smaller blocks are left as they are.
void AdviseLargeBlock(void* block, std::size_t bytes);

template <class Unit, std::size_t InlineUnits>
class ScopedText {
public:
    ScopedText(const ScopedText&) = delete;
    ScopedText& operator=(const ScopedText&) = delete;

    const Unit* Get() const { return text_; }

protected:
    ScopedText() = default;
    Unit* Buffer(std::size_t units)
    {
        if (units <= InlineUnits) {
            text_ = inline_;
        } else {
            // Every converter writes what it uses, its NUL included: nothing to clear first.
            heap_ = std::make_unique_for_overwrite<Unit[]>(units);
            text_ = heap_.get();
            AdviseLargeBlock(text_, units * sizeof(Unit));
        }
        return text_;
    }

private:
    Unit inline_[InlineUnits];
    std::unique_ptr<Unit[]> heap_;
    Unit* text_ = nullptr;
};

class AnsiToWide : public ScopedText<char16_t, 128> {
public:
    explicit AnsiToWide(const char* text);
};

class WideToAnsi : public ScopedText<char, 128> {
public:
    explicit WideToAnsi(const char16_t* text);
};

// Each unit on its own (pairs are not combined); unencodable units become "?".
class WideToUtf8 : public ScopedText<char, 128> {
public:
    explicit WideToUtf8(const char16_t* text);
    // The same of the String's text, whose length it knows.
    explicit WideToUtf8(const String& text);
    // The bytes before the NUL.
    std::size_t Length() const { return length_; }

private:
    // Up to `length` units, or to a NUL before.
    void Convert(const char16_t* units, std::size_t length);

    std::size_t length_ = 0;
};

// One unit per code point; malformed input and code points beyond 0xFFFF become "?".
class Utf8ToWide : public ScopedText<char16_t, 128> {
public:
    explicit Utf8ToWide(const char* text);
};

// Utf8ToWide's decoding of a text whose NUL comes `length` bytes in (or sooner), into `out`, which
// holds `length` units at least; no NUL is written. Returns the units written.
std::size_t Utf8ToWideUnits(const char* text, std::size_t length, char16_t* out);

String IntToString(int32_t value);
// The decimal text of the value, "-" first when negative, without a NUL; returns its length (at
// most 20).
std::size_t FormatDecimal(int64_t value, char* out);
// printf's "%f" of the value (six decimals, rounded to nearest, ties to even) in the 52 bytes that
// FloatToString formats into: a longer text is cut to 51 characters. Returns the length; no NUL.
std::size_t FormatFixedSix(double value, char (&out)[52]);
String UInt64ToString(uint64_t value);
String FloatToString(double value);
String BoolToString(bool value);
int32_t StringToInt(const String& text);
String BytesToHexString(const uint8_t* bytes, uint32_t n);
bool HexStringToBytes(const String& text, Array<uint8_t>& bytes);
bool IsDigit(char16_t unit);
const String& PathSeparator();

int32_t MinInt(int32_t a, int32_t b);
int32_t MaxInt(int32_t a, int32_t b);
int32_t ClampInt(int32_t value, int32_t low, int32_t high);
uint32_t ClampUInt(uint32_t value, uint32_t low, uint32_t high);

} // namespace NexluminaBootStrapper
