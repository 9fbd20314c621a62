#include "json/JsonParser.h"

#include "base/HexDigit.h"
#include "base/String.h"
#include "base/TextConversion.h"
#include "json/BlockAllocator.h"
#include "json/DateTime.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonObject.h"
#include "json/JsonTokenizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Builds the tree of nodes in the allocator, the names and strings pointing into the text.
class JsonNodeBuilder {
public:
    explicit JsonNodeBuilder(BlockAllocator& allocator) : allocator_(allocator), bytesBefore_(allocator.BytesTaken()) {}

    void Open(JsonNodeType type, JsonTextPiece name)
    {
        JsonNode* const node = NewNode(type, name);
        if (current_ != nullptr) {
            Append(node);
        } else {
            root_ = node;
        }
        current_ = node;
    }
    void Close() { current_ = current_->parent; }
    void Text(JsonTextPiece name, JsonTextPiece content) { Append(NewNode(JsonNodeString, name))->value.text = content.text; }
    void Date(JsonTextPiece name, int64_t seconds) { Append(NewNode(JsonNodeDate, name))->value.seconds = seconds; }
    void Integer(JsonTextPiece name, int32_t value) { Append(NewNode(JsonNodeInteger, name))->value.integer = value; }
    void Float(JsonTextPiece name, float value) { Append(NewNode(JsonNodeFloat, name))->value.real = value; }
    void Boolean(JsonTextPiece name, bool value) { Append(NewNode(JsonNodeBoolean, name))->value.integer = value ? 1 : 0; }
    void Null(JsonTextPiece name) { Append(NewNode(JsonNodeNull, name)); }
    std::size_t BytesTaken() const { return allocator_.BytesTaken() - bytesBefore_; }

    JsonNode* Root() const { return root_; }

private:
    JsonNode* NewNode(JsonNodeType type, JsonTextPiece name)
    {
        auto* const node = new (allocator_.Alloc(sizeof(JsonNode))) JsonNode{};
        node->type = type;
        node->name = name.text;
        return node;
    }

    JsonNode* Append(JsonNode* node)
    {
        node->parent = current_;
        if (current_->lastChild == nullptr) {
            current_->firstChild = node;
        } else {
            current_->lastChild->next = node;
        }
        current_->lastChild = node;
        return node;
    }

    BlockAllocator& allocator_;
    const std::size_t bytesBefore_;
    JsonNode* root_ = nullptr;
    JsonNode* current_ = nullptr;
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
    JsonNodeBuilder builder(allocator);
    JsonTokenizer tokenizer(text, builder);
    if (!tokenizer.Run()) {
        tokenizer.GetError(errorPosition, errorText, errorLine);
        return nullptr;
    }
    return builder.Root();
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
        // Held at the largest 32-bit value instead of wrapping: the power is infinite long before.
        uint64_t exponent = 0;
        for (; first != last && IsDecimalDigit(*first); ++first) {
            exponent = std::min<uint64_t>(exponent * 10 + static_cast<uint64_t>(*first - '0'), UINT32_MAX);
        }
        // The power stops growing once it is infinite, so a huge exponent costs no time; zero
        // stays zero instead of becoming 0 x infinity.
        if (exponent != 0 && number != 0) {
            float power = 10;
            for (uint64_t i = 1; i < exponent && std::isfinite(power); ++i) {
                power *= 10;
            }
            number = negativeExponent ? number / power : number * power;
        }
    }
    value = number;
    return first;
}

} // namespace NexluminaBootStrapper
