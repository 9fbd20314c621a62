#pragma once

#include "json/DateTime.h"
#include "json/JsonNode.h"
#include "json/JsonObject.h"
#include "json/JsonParser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace NexluminaBootStrapper {

// A decoded name or string inside the parsed text: NUL-terminated there, `length` bytes before
// its first NUL. A null text is no name.
struct JsonTextPiece {
    const char* text = nullptr;
    std::size_t length = 0;
};

// The memory bound of a parse: besides its text, a parse takes (for its tree, and the stack and
// tables it builds it with) at most 16 bytes for each byte of text read so far, plus 1 MiB, which
// no short text reaches. Replies of records take about 4 bytes a byte. A text packed with values
// beyond that (a hostile reply of millions of small elements, say) fails as soon as it passes
// the bound, instead of taking gigabytes.
inline constexpr std::size_t JsonBytesPerTextByte = 16;
inline constexpr std::size_t JsonFixedAllowance = std::size_t{1} << 20;

inline constexpr const char* JsonTooDense = "Too many values for the length of the text";

// The grammar of the JSON text parser, over a writable NUL-terminated UTF-8 text, decoding strings
// in place. It hands what it reads to a builder:
//   Open(type, name), Close(), Text(name, content), Date(name, seconds), Integer(name, value),
//   Float(name, value), Boolean(name, value), Null(name), and BytesTaken() for the bound above.
template <class Builder>
class JsonTokenizer {
public:
    JsonTokenizer(char* text, Builder& builder) : text_(text), p_(text), builder_(builder) {}

    // False on an error, with the error outputs set.
    bool Run()
    {
        while (*p_ != '\0') {
            if (!Token()) {
                return false;
            }
            while (IsBlank(*p_)) {
                ++p_;
            }
        }
        if (depth_ != 0) {
            return Fail(notClosed, p_);
        }
        return true;
    }

    bool HasRoot() const { return rootSeen_; }
    // After a failed Run: where, what and on which line.
    void GetError(char*& position, const char*& text, int32_t& line) const
    {
        position = errorPosition_;
        text = errorText_;
        line = errorLine_;
    }

private:
    static constexpr const char* secondRoot = "Second root. Only one root allowed";
    static constexpr const char* mismatchedClose = "Mismatch closing brace/bracket";
    static constexpr const char* unexpectedCharacter = "Unexpected character";
    static constexpr const char* controlCharacter = "Control characters not allowed in strings";
    static constexpr const char* unrecognizedEscape = "Unrecognized escape sequence";
    static constexpr const char* badCodepoint = "Bad unicode codepoint";
    static constexpr const char* badInteger = "Bad integer number";
    static constexpr const char* badFloat = "Bad float number";
    static constexpr const char* unknownIdentifier = "Unknown identifier";
    static constexpr const char* notClosed = "Not all objects/arrays have been properly closed";
    static constexpr const char* nestedTooDeeply = "Objects/arrays nested too deeply";

    // A slash may start a date: strings without one are not searched for it.
    enum ByteClass : uint8_t { Ordinary, Quote, Backslash, Control, Slash };

    static constexpr std::array<uint8_t, 256> StringByteClasses()
    {
        std::array<uint8_t, 256> classes{};
        for (int byte = 0; byte < 0x20; ++byte) {
            classes[byte] = Control;
        }
        classes['"'] = Quote;
        classes['\\'] = Backslash;
        classes['/'] = Slash;
        return classes;
    }
    static constexpr std::array<uint8_t, 256> stringBytes = StringByteClasses();

    static constexpr std::array<bool, 256> NumberEnds()
    {
        std::array<bool, 256> ends{};
        for (const char c : {'\0', ' ', '\t', '\r', '\n', ',', ']', '}'}) {
            ends[static_cast<unsigned char>(c)] = true;
        }
        return ends;
    }
    static constexpr std::array<bool, 256> numberEnds = NumberEnds();

    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

    bool InObject() const { return depth_ > 0 && containers_[depth_ - 1] == JsonNodeObject; }

    bool Token()
    {
        switch (*p_) {
        case '{': return Open(JsonNodeObject);
        case '[': return Open(JsonNodeArray);
        case '}': return Close(JsonNodeObject);
        case ']': return Close(JsonNodeArray);
        case ':': return Separator(InObject());
        case ',': return Separator(depth_ > 0);
        case '"': return InContainer() && StringToken();
        case 'n':
        case 't':
        case 'f': return InContainer() && Word();
        default:
            if (*p_ == '-' || IsDecimalDigit(*p_)) {
                return InContainer() && Number();
            }
            return Fail(unexpectedCharacter, p_);
        }
    }

    bool InContainer() { return depth_ > 0 || Fail(unexpectedCharacter, p_); }

    bool Open(JsonNodeType type)
    {
        if (depth_ == JsonMaxNestingDepth) {
            return Fail(nestedTooDeeply, p_);
        }
        char* const start = p_++;
        if (depth_ == 0) {
            if (rootSeen_) {
                return Fail(secondRoot, p_);
            }
            rootSeen_ = true;
        }
        builder_.Open(type, TakeName());
        containers_[depth_++] = type;
        return WithinBound(start);
    }

    bool Close(JsonNodeType type)
    {
        if (depth_ == 0 || containers_[depth_ - 1] != type) {
            return Fail(mismatchedClose, p_);
        }
        ++p_;
        pendingName_ = JsonTextPiece();
        --depth_;
        builder_.Close();
        return true;
    }

    bool Separator(bool allowed)
    {
        if (!allowed) {
            return Fail(unexpectedCharacter, p_);
        }
        ++p_;
        return true;
    }

    bool StringToken()
    {
        char* const start = p_;
        char* const content = p_ + 1;
        char* read = content;
        bool slash = false;
        for (;; ++read) {
            const uint8_t byteClass = stringBytes[static_cast<unsigned char>(*read)];
            if (byteClass != Ordinary && byteClass != Slash) {
                break;
            }
            slash = slash || byteClass == Slash;
        }
        char* write = read;
        bool decodedNul = false;
        while (*read != '"') {
            const auto byte = static_cast<unsigned char>(*read);
            if (byte == 0) {
                // The container stays open, and the end of the text reports it.
                p_ = read;
                return true;
            }
            if (byte < 0x20) {
                return Fail(controlCharacter, content);
            }
            if (byte != '\\') {
                slash = slash || byte == '/';
                *write++ = *read++;
                continue;
            }
            if (read[1] == 'u') {
                uint32_t codePoint = 0;
                if (JsonParseHex(read + 2, read + 6, codePoint) != read + 6) {
                    return Fail(badCodepoint, read);
                }
                decodedNul = decodedNul || codePoint == 0;
                slash = slash || codePoint == '/';
                write = EncodeUtf8(codePoint, write);
                read += 6;
                continue;
            }
            const char decoded = Unescape(read[1]);
            if (decoded == '\0') {
                return Fail(unrecognizedEscape, content);
            }
            slash = slash || decoded == '/';
            *write++ = decoded;
            read += 2;
        }
        *write = '\0';
        p_ = read + 1;
        const JsonTextPiece piece{content, decodedNul ? std::strlen(content) : static_cast<std::size_t>(write - content)};
        if (InObject() && pendingName_.text == nullptr) {
            pendingName_ = piece;
            return true;
        }
        int64_t seconds = 0;
        if (slash && FindDate(piece, seconds)) {
            builder_.Date(TakeName(), seconds);
        } else {
            builder_.Text(TakeName(), piece);
        }
        return WithinBound(start);
    }

    // The byte that a backslash and this letter stand for; 0 for no escape.
    char Unescape(char letter)
    {
        switch (letter) {
        case '"': return '"';
        case '/': return '/';
        case '\\': return '\\';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': ++escapedLineFeeds_; return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        default: return '\0';
        }
    }

    static char* EncodeUtf8(uint32_t codePoint, char* out)
    {
        const auto byte = [](uint32_t bits) { return static_cast<char>(static_cast<unsigned char>(bits)); };
        if (codePoint < 0x80) {
            *out++ = byte(codePoint);
        } else if (codePoint < 0x800) {
            *out++ = byte(0xC0 | (codePoint >> 6));
            *out++ = byte(0x80 | (codePoint & 0x3F));
        } else {
            *out++ = byte(0xE0 | (codePoint >> 12));
            *out++ = byte(0x80 | ((codePoint >> 6) & 0x3F));
            *out++ = byte(0x80 | (codePoint & 0x3F));
        }
        return out;
    }

    // The seconds of a string holding "/Date(", then at or after it ")/", with a number between
    // (an optional leading "-" or ".", digits, at most one ".").
    static bool FindDate(const JsonTextPiece& piece, int64_t& seconds)
    {
        static constexpr std::string_view dateStart = "/Date(";
        static constexpr std::string_view dateEnd = ")/";
        const std::string_view text(piece.text, piece.length);
        const std::size_t start = text.find(dateStart);
        const std::size_t end = start == std::string_view::npos ? start : text.find(dateEnd, start);
        if (end == std::string_view::npos) {
            return false;
        }
        const std::string_view number = text.substr(start + dateStart.size(), end - start - dateStart.size());
        if (!IsNumericText(number)) {
            return false;
        }
        // DateTime reads a number of up to twelve characters whole and a longer one by its first
        // ten, so thirteen of them decide as the whole number would.
        char16_t units[13];
        const std::size_t kept = std::min(number.size(), std::size(units));
        std::copy_n(number.begin(), kept, units);
        seconds = DateTime(std::u16string_view(units, kept)).GetSeconds();
        return true;
    }

    static bool IsNumericText(std::string_view text)
    {
        if (text.empty() || !(text[0] == '-' || text[0] == '.' || IsDecimalDigit(text[0]))) {
            return false;
        }
        std::size_t points = text[0] == '.' ? 1 : 0;
        for (const char c : text.substr(1)) {
            if (c == '.') {
                ++points;
            } else if (!IsDecimalDigit(c)) {
                return false;
            }
        }
        return points <= 1;
    }

    bool Number()
    {
        char* const first = p_;
        char* last = p_;
        bool isFloat = false;
        for (; !numberEnds[static_cast<unsigned char>(*last)]; ++last) {
            isFloat = isFloat || *last == '.' || *last == 'e' || *last == 'E';
        }
        if (isFloat) {
            float value = 0;
            if (JsonParseFloat(first, last, value) != last) {
                return Fail(badFloat, first);
            }
            builder_.Float(TakeName(), value);
        } else {
            int32_t value = 0;
            if (JsonParseInt(first, last, value) != last) {
                return Fail(badInteger, first);
            }
            builder_.Integer(TakeName(), value);
        }
        p_ = last;
        return WithinBound(first);
    }

    bool Word()
    {
        char* const start = p_;
        // Compared letter by letter, so that a mismatch (the text's NUL at the latest) stops the reading.
        const auto startsWith = [&](std::string_view word) {
            for (std::size_t i = 0; i < word.size(); ++i) {
                if (p_[i] != word[i]) {
                    return false;
                }
            }
            p_ += word.size();
            return true;
        };
        if (startsWith("null")) {
            builder_.Null(TakeName());
        } else if (startsWith("true")) {
            builder_.Boolean(TakeName(), true);
        } else if (startsWith("false")) {
            builder_.Boolean(TakeName(), false);
        } else {
            return Fail(unknownIdentifier, p_);
        }
        return WithinBound(start);
    }

    JsonTextPiece TakeName() { return std::exchange(pendingName_, JsonTextPiece()); }

    bool WithinBound(char* valueStart)
    {
        const auto read = static_cast<std::size_t>(p_ - text_);
        return builder_.BytesTaken() <= JsonBytesPerTextByte * read + JsonFixedAllowance ||
               Fail(JsonTooDense, valueStart);
    }

    // Always false, so that a token can return it.
    bool Fail(const char* message, char* position)
    {
        errorPosition_ = position;
        errorText_ = message;
        int32_t lineFeeds = 0;
        for (const char* q = position; q > text_; --q) {
            lineFeeds += *q == '\n' ? 1 : 0;
        }
        errorLine_ = 1 - escapedLineFeeds_ + lineFeeds;
        return false;
    }

    char* const text_;
    char* p_;
    Builder& builder_;
    bool rootSeen_ = false;
    JsonNodeType containers_[JsonMaxNestingDepth] = {};
    int32_t depth_ = 0;
    JsonTextPiece pendingName_;
    int32_t escapedLineFeeds_ = 0;
    char* errorPosition_ = nullptr;
    const char* errorText_ = nullptr;
    int32_t errorLine_ = 0;
};

} // namespace NexluminaBootStrapper
