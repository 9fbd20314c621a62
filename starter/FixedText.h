#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace NexluminaBootStrapper {

// A text in a buffer of Capacity UTF-16 units, terminator included. What does not fit is refused
// and leaves the text as it was: nothing is ever written past the buffer, nothing is cut.
template <std::size_t Capacity>
class FixedText {
public:
    static_assert(Capacity > 0);

    [[nodiscard]] bool Append(std::wstring_view text) { return AppendRepeated(text, 1); }

    // One argument as CommandLineToArgvW and the C runtimes read it back: in quotes, a quote inside
    // escaped with a backslash, and backslashes doubled where they stand before a quote.
    [[nodiscard]] bool AppendQuoted(std::wstring_view argument) {
        const std::size_t before = length;
        if (!AppendQuotedUnits(argument)) {
            Truncate(before);
            return false;
        }
        return true;
    }

    const wchar_t* Text() const { return units.data(); }
    // CreateProcessW may write into the command line it is given.
    wchar_t* Buffer() { return units.data(); }
    std::wstring_view View() const { return {units.data(), length}; }

private:
    [[nodiscard]] bool AppendRepeated(std::wstring_view text, std::size_t times) {
        if (text.size() * times >= Capacity - length) {
            return false;
        }
        for (std::size_t i = 0; i < times; ++i) {
            text.copy(units.data() + length, text.size());
            length += text.size();
        }
        units[length] = L'\0';
        return true;
    }

    [[nodiscard]] bool AppendQuotedUnits(std::wstring_view argument) {
        if (!Append(L"\"")) {
            return false;
        }
        std::size_t backslashes = 0;
        for (const wchar_t unit : argument) {
            if (unit == L'\\') {
                ++backslashes;
                continue;
            }
            const bool quote = unit == L'"';
            if (!AppendRepeated(L"\\", quote ? 2 * backslashes + 1 : backslashes) ||
                !Append(std::wstring_view(&unit, 1))) {
                return false;
            }
            backslashes = 0;
        }
        // The closing quote follows: the backslashes before it are doubled too.
        return AppendRepeated(L"\\", 2 * backslashes) && Append(L"\"");
    }

    void Truncate(std::size_t newLength) {
        length = newLength;
        units[length] = L'\0';
    }

    std::array<wchar_t, Capacity> units{};
    std::size_t length = 0;
};

} // namespace NexluminaBootStrapper
