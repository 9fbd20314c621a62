#pragma once

#include "base/HeapAllocation.h"
#include "base/Relocatable.h"

#include <cstdint>
#include <string_view>

namespace NexluminaBootStrapper {

class StringList;

// The system's text: UTF-16 units with a terminating NUL in one heap block. Every comparison
// ignores the case of a-z. Constructors and assignment size the block exactly; appends grow it
// with slack. Holds no pointer into itself, so containers may move it as raw bytes.
class String {
public:
    String() = default;
    String(const char* text);
    String(const char16_t* text);
    String(uint32_t unitCount, const char16_t* text);
    String(const String& other);
    String(const String& other, uint32_t extraUnits);
    String(String&& other) noexcept;
    ~String();

    String& operator=(const String& other);
    void Assign(const char16_t* text);

    String operator+(const String& right) const;
    String operator+(const char16_t* right) const;
    String& operator+=(const String& right);
    void Append(const char16_t* text);
    void AppendUnit(char16_t unit);
    void Reserve(uint32_t units);

    uint32_t Length() const { return count_ == 0 ? 0 : count_ - 1; }
    bool IsEmpty() const { return Length() == 0; }
    uint32_t Capacity() const { return capacity_; }
    const char16_t* CStr() const;
    std::u16string_view View() const { return {CStr(), Length()}; }
    char16_t& UnitAt(uint32_t index) { return units_.Get()[index]; }
    const char16_t& UnitAt(uint32_t index) const { return units_.Get()[index]; }

    String Left(int32_t n) const;
    String Right(int32_t n) const;
    String Mid(uint32_t start, uint32_t n) const;

    // -1 when absent; start -1 means from the natural end of the search direction.
    int32_t Find(const char16_t* needle, bool reverse = false, bool ignoreCase = false, int32_t start = -1) const;
    int32_t Find(const String& needle, bool reverse = false, bool ignoreCase = false, int32_t start = -1) const;
    bool StartsWith(const String& other) const;
    bool EndsWith(const String& other) const;

    bool operator==(const String& other) const;
    bool operator!=(const String& other) const;

    String ToUpper() const;
    String ToLower() const;
    String Replace(const char16_t* from, const char16_t* to, bool ignoreCase) const;
    uint32_t ReplaceInPlace(const char16_t* from, const char16_t* to);
    uint32_t Split(StringList& list, const char16_t* delimiter, bool removeEmpty) const;
    bool IsNumeric() const;

private:
    void AppendUnits(const char16_t* text, uint32_t length);
    void AssignUnits(const char16_t* text, uint32_t length);
    bool PointsIntoBlock(const char16_t* text) const;

    HeapAllocation<char16_t> units_;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

// Compare ignoring the case of a-z; 0 when equal.
int32_t WideCompareNoCase(const char16_t* a, const char16_t* b);
int32_t WideCompareNoCaseN(const char16_t* a, const char16_t* b, uint32_t n);
// Case-insensitive search; null when absent.
const char16_t* WideFindNoCase(const char16_t* haystack, const char16_t* needle);
char16_t ToUpperChar(char16_t unit);
char16_t ToLowerChar(char16_t unit);

uint32_t WideLength(const char16_t* text);

template <>
inline constexpr bool IsRelocatable<String> = true;

} // namespace NexluminaBootStrapper
