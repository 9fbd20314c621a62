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
            heap_ = std::make_unique<Unit[]>(units);
            text_ = heap_.get();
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
};

// One unit per code point; malformed input and code points beyond 0xFFFF become "?".
class Utf8ToWide : public ScopedText<char16_t, 128> {
public:
    explicit Utf8ToWide(const char* text);
};

String IntToString(int32_t value);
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
