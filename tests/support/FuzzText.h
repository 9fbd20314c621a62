#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper::Testing {

// The text that a fuzz input stands for, in a block of exactly its size, so that a read past its
// end is caught. An input whose first byte is at least repeatMark stands for a long one: after its
// first four bytes come a head, a first part, a second part and a tail (the second to fourth bytes
// give the lengths of the first three), and the text is the head, each part as often as the other,
// and the tail, to about `most` bytes for a first byte of 0xFF, half as many for 0xFE, and so on; a
// byte 0x01 in a part reads as the decimal number of its repetition, so that the repeated items may
// differ. So the fuzzer's small inputs reach the deep ("[[[...]]]"), long, repeated and many-item
// texts (many distinct names) whose cost would grow with their square, which byte-wise mutation
// alone would not make. Every other input stands for itself.
class FuzzText {
public:
    static constexpr uint8_t repeatMark = 0xF0;
    static constexpr char counter = '\x01';

    FuzzText(const uint8_t* data, std::size_t size, std::size_t most = std::size_t(1) << 20)
    {
        std::string_view rest(reinterpret_cast<const char*>(data), size);
        if (size < 4 || data[0] < repeatMark) {
            Keep(rest);
            return;
        }
        rest.remove_prefix(4);
        const auto take = [&rest](uint8_t length) {
            const std::string_view part = rest.substr(0, length);
            rest.remove_prefix(part.size());
            return part;
        };
        const std::string_view head = take(data[1]);
        const std::string_view first = take(data[2]);
        const std::string_view second = take(data[3]);
        // A counter takes up to seven digits.
        const auto counters = static_cast<std::size_t>(std::count(first.begin(), first.end(), counter) +
                                                       std::count(second.begin(), second.end(), counter));
        const std::size_t unit = first.size() + second.size() + 6 * counters;
        const std::size_t target = most >> (0xFF - data[0]);
        const std::size_t times = unit == 0 ? 0 : std::max<std::size_t>(1, target / unit);
        std::string text(head);
        for (const std::string_view part : {first, second}) {
            for (std::size_t i = 0; i < times; ++i) {
                Append(text, part, i);
            }
        }
        Keep(text.append(rest));
    }

    const char* Data() const { return bytes_.get(); }
    std::size_t Size() const { return size_; }
    std::string_view View() const { return {bytes_.get(), size_}; }

private:
    static void Append(std::string& text, std::string_view part, std::size_t repetition)
    {
        for (const char c : part) {
            if (c == counter) {
                text += std::to_string(repetition);
            } else {
                text += c;
            }
        }
    }
    void Keep(std::string_view text)
    {
        size_ = text.size();
        bytes_ = std::make_unique<char[]>(size_);
        std::memcpy(bytes_.get(), text.data(), size_);
    }

    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

} // namespace NexluminaBootStrapper::Testing
