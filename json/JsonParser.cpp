#include "json/JsonParser.h"

#include "base/String.h"
#include "base/TextConversion.h"
#include "json/BlockAllocator.h"
#include "json/DateTime.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonObject.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

constexpr const char* secondRoot = "Second root. Only one root allowed";
constexpr const char* mismatchedClose = "Mismatch closing brace/bracket";
constexpr const char* unexpectedCharacter = "Unexpected character";
constexpr const char* controlCharacter = "Control characters not allowed in strings";
constexpr const char* unrecognizedEscape = "Unrecognized escape sequence";
constexpr const char* badCodepoint = "Bad unicode codepoint";
constexpr const char* badInteger = "Bad integer number";
constexpr const char* badFloat = "Bad float number";
constexpr const char* unknownIdentifier = "Unknown identifier";
constexpr const char* notClosed = "Not all objects/arrays have been properly closed";
constexpr const char* nestedTooDeeply = "Objects/arrays nested too deeply";

constexpr char dateStart[] = "/Date(";
constexpr char dateEnd[] = ")/";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexDigitValue(char c)
{
    if (IsDecimalDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool EndsNumber(char c)
{
    return c == '\0' || IsBlank(c) || c == ',' || c == ']' || c == '}';
}

char* EncodeUtf8(uint32_t codePoint, char* out)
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

// The seconds of a string holding "/Date(" number ")/", when it does.
bool FindDate(const char* content, int64_t& seconds)
{
    const char* const start = std::strstr(content, dateStart);
    const char* const end = start == nullptr ? nullptr : std::strstr(start, dateEnd);
    if (end == nullptr) {
        return false;
    }
    const char* const digits = start + sizeof dateStart - 1;
    const String number(std::string(digits, static_cast<std::size_t>(end - digits)).c_str());
    if (!number.IsNumeric()) {
        return false;
    }
    seconds = DateTime(number).GetSeconds();
    return true;
}

class JsonTextParser {
public:
    JsonTextParser(char* text, BlockAllocator& allocator) : text_(text), p_(text), allocator_(allocator) {}

    JsonNode* Run()
    {
        while (*p_ != '\0') {
            if (!Token()) {
                return nullptr;
            }
            while (IsBlank(*p_)) {
                ++p_;
            }
        }
        if (current_ != nullptr) {
            Fail(notClosed, p_);
            return nullptr;
        }
        return root_;
    }

    char* errorPosition = nullptr;
    const char* errorText = nullptr;
    int32_t errorLine = 0;

private:
    bool Token()
    {
        switch (*p_) {
        case '{': return Open(JsonNodeObject);
        case '[': return Open(JsonNodeArray);
        case '}': return Close(JsonNodeObject);
        case ']': return Close(JsonNodeArray);
        case ':': return Separator(current_ != nullptr && current_->type == JsonNodeObject);
        case ',': return Separator(current_ != nullptr);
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

    bool InContainer() { return current_ != nullptr || Fail(unexpectedCharacter, p_); }

    bool Open(JsonNodeType type)
    {
        if (depth_ == JsonMaxNestingDepth) {
            return Fail(nestedTooDeeply, p_);
        }
        JsonNode* const node = NamedNode(type);
        ++p_;
        if (current_ != nullptr) {
            Append(node);
        } else if (root_ != nullptr) {
            return Fail(secondRoot, p_);
        } else {
            root_ = node;
        }
        current_ = node;
        ++depth_;
        return true;
    }

    bool Close(JsonNodeType type)
    {
        if (current_ == nullptr || current_->type != type) {
            return Fail(mismatchedClose, p_);
        }
        ++p_;
        pendingName_ = nullptr;
        current_ = current_->parent;
        --depth_;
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
        char* const content = p_ + 1;
        char* read = content;
        char* write = content;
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
                *write++ = *read++;
                continue;
            }
            if (read[1] == 'u') {
                uint32_t codePoint = 0;
                if (JsonParseHex(read + 2, read + 6, codePoint) != read + 6) {
                    return Fail(badCodepoint, read);
                }
                write = EncodeUtf8(codePoint, write);
                read += 6;
                continue;
            }
            const char decoded = Unescape(read[1]);
            if (decoded == '\0') {
                return Fail(unrecognizedEscape, content);
            }
            *write++ = decoded;
            read += 2;
        }
        *write = '\0';
        p_ = read + 1;
        if (current_->type == JsonNodeObject && pendingName_ == nullptr) {
            pendingName_ = content;
            return true;
        }
        JsonNode* const node = NamedNode(JsonNodeString);
        int64_t seconds = 0;
        if (FindDate(content, seconds)) {
            node->type = JsonNodeDate;
            node->value.seconds = seconds;
        } else {
            node->value.text = content;
        }
        Append(node);
        return true;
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

    bool Number()
    {
        char* const first = p_;
        char* last = p_;
        bool isFloat = false;
        for (; !EndsNumber(*last); ++last) {
            isFloat = isFloat || *last == '.' || *last == 'e' || *last == 'E';
        }
        JsonNode* const node = NamedNode(isFloat ? JsonNodeFloat : JsonNodeInteger);
        if (isFloat ? JsonParseFloat(first, last, node->value.real) != last
                    : JsonParseInt(first, last, node->value.integer) != last) {
            return Fail(isFloat ? badFloat : badInteger, first);
        }
        Append(node);
        p_ = last;
        return true;
    }

    bool Word()
    {
        static constexpr struct {
            const char* word;
            JsonNodeType type;
            int32_t value;
        } words[] = {{"null", JsonNodeNull, 0}, {"true", JsonNodeBoolean, 1}, {"false", JsonNodeBoolean, 0}};
        JsonNode* const node = NamedNode(JsonNodeNull);
        for (const auto& candidate : words) {
            const std::size_t length = std::strlen(candidate.word);
            if (std::strncmp(p_, candidate.word, length) == 0) {
                node->type = candidate.type;
                node->value.integer = candidate.value;
                p_ += length;
                Append(node);
                return true;
            }
        }
        return Fail(unknownIdentifier, p_);
    }

    JsonNode* NewNode(JsonNodeType type)
    {
        auto* const node = new (allocator_.Alloc(sizeof(JsonNode))) JsonNode{};
        node->type = type;
        return node;
    }

    // A node that takes the pending name.
    JsonNode* NamedNode(JsonNodeType type)
    {
        JsonNode* const node = NewNode(type);
        node->name = std::exchange(pendingName_, nullptr);
        return node;
    }

    void Append(JsonNode* node)
    {
        node->parent = current_;
        if (current_->lastChild == nullptr) {
            current_->firstChild = node;
        } else {
            current_->lastChild->next = node;
        }
        current_->lastChild = node;
    }

    // Always false, so that a token can return it.
    bool Fail(const char* message, char* position)
    {
        errorPosition = position;
        errorText = message;
        int32_t lineFeeds = 0;
        for (const char* q = position; q > text_; --q) {
            lineFeeds += *q == '\n' ? 1 : 0;
        }
        errorLine = 1 - escapedLineFeeds_ + lineFeeds;
        return false;
    }

    char* const text_;
    char* p_;
    BlockAllocator& allocator_;
    JsonNode* root_ = nullptr;
    JsonNode* current_ = nullptr;
    const char* pendingName_ = nullptr;
    int32_t escapedLineFeeds_ = 0;
    int32_t depth_ = 0;
};

// An optional "-" or "+"; true for "-".
bool ReadSign(const char*& first, const char* last)
{
    if (first == last || (*first != '-' && *first != '+')) {
        return false;
    }
    return *first++ == '-';
}

String DecodeUtf8(const char* text)
{
    return String(Utf8ToWide(text).Get());
}

} // namespace

JsonNode* JsonParse(char* text, char*& errorPosition, const char*& errorText, int32_t& errorLine,
                    BlockAllocator& allocator)
{
    JsonTextParser parser(text, allocator);
    JsonNode* const root = parser.Run();
    if (parser.errorText != nullptr) {
        errorPosition = parser.errorPosition;
        errorText = parser.errorText;
        errorLine = parser.errorLine;
    }
    return root;
}

JsonMember* JsonNodeToMember(const JsonNode* node)
{
    auto member = std::make_unique<JsonMember>(node->name == nullptr ? String() : DecodeUtf8(node->name));
    JsonValue& value = member->GetValue();
    switch (node->type) {
    case JsonNodeNull: value.SetNull(); break;
    case JsonNodeObject: {
        auto* object = new JsonObject;
        value.SetObject(object);
        AddNodeChildren(node, *object);
        break;
    }
    case JsonNodeArray: {
        auto* list = new JsonMemberList;
        value.SetArray(list);
        for (const JsonNode* child = node->firstChild; child != nullptr; child = child->next) {
            list->Add(JsonNodeToMember(child));
        }
        break;
    }
    case JsonNodeString: value.SetString(DecodeUtf8(node->value.text)); break;
    case JsonNodeInteger: value.SetInt(node->value.integer); break;
    case JsonNodeFloat: value.SetFloat(node->value.real); break;
    case JsonNodeBoolean: value.SetBool(node->value.integer != 0); break;
    case JsonNodeDate: value.SetDateTime(DateTime(node->value.seconds)); break;
    }
    return member.release();
}

void AddNodeChildren(const JsonNode* node, JsonObject& object)
{
    for (const JsonNode* child = node == nullptr ? nullptr : node->firstChild; child != nullptr; child = child->next) {
        object.AddMember(JsonNodeToMember(child));
    }
}

const char* JsonParseInt(const char* first, const char* last, int32_t& value)
{
    const bool negative = ReadSign(first, last);
    // Unsigned arithmetic: the 32-bit accumulation wraps by design.
    uint32_t number = 0;
    for (; first != last && IsDecimalDigit(*first); ++first) {
        number = number * 10 + static_cast<uint32_t>(*first - '0');
    }
    value = static_cast<int32_t>(negative ? 0u - number : number);
    return first;
}

const char* JsonParseHex(const char* first, const char* last, uint32_t& value)
{
    uint32_t number = 0;
    for (; first != last && HexDigitValue(*first) >= 0; ++first) {
        number = number * 16 + static_cast<uint32_t>(HexDigitValue(*first));
    }
    value = number;
    return first;
}

const char* JsonParseFloat(const char* first, const char* last, float& value)
{
    const bool negative = ReadSign(first, last);
    float number = 0;
    for (; first != last && IsDecimalDigit(*first); ++first) {
        number = number * 10 + static_cast<float>(*first - '0');
    }
    if (first != last && *first == '.') {
        float scale = 0.1f;
        for (++first; first != last && IsDecimalDigit(*first); ++first) {
            number += static_cast<float>(*first - '0') * scale;
            scale *= 0.1f;
        }
    }
    if (negative) {
        number = -number;
    }
    if (first != last && (*first == 'e' || *first == 'E')) {
        ++first;
        const bool negativeExponent = ReadSign(first, last);
        uint32_t exponent = 0;
        for (; first != last && IsDecimalDigit(*first); ++first) {
            exponent = exponent * 10 + static_cast<uint32_t>(*first - '0');
        }
        // The power stops growing once it is infinite, so a huge exponent costs no time; zero
        // stays zero instead of becoming 0 x infinity.
        if (exponent != 0 && number != 0) {
            float power = 10;
            for (uint32_t i = 1; i < exponent && std::isfinite(power); ++i) {
                power *= 10;
            }
            number = negativeExponent ? number / power : number * power;
        }
    }
    value = number;
    return first;
}

} // namespace NexluminaBootStrapper
