#pragma once

#include "json/BlockAllocator.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonObject.h"
#include "json/JsonParser.h"
#include "json/JsonValue.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

namespace NexluminaBootStrapper::Testing {

// What one parse gave: the root as a member (null when there was none) and the error outputs,
// the position as an offset into the text.
struct ParsedText {
    std::unique_ptr<JsonMember> root;
    std::string error;
    std::ptrdiff_t position = -1;
    int32_t line = 0;
};

// Parses a heap copy of exactly the text and its NUL, so that reading past the text trips the
// address sanitizer. The parse gives the root, or null.
template <class Parse>
ParsedText ParseCopyWith(const char* text, std::size_t size, Parse parse)
{
    const auto buffer = std::make_unique<char[]>(size + 1);
    std::memcpy(buffer.get(), text, size);
    buffer[size] = '\0';
    BlockAllocator allocator(1024);
    char* errorPosition = nullptr;
    const char* errorText = nullptr;
    int32_t errorLine = 0;
    ParsedText parsed;
    parsed.root = parse(buffer.get(), errorPosition, errorText, errorLine, allocator);
    if (errorText != nullptr) {
        parsed.error = errorText;
        parsed.position = errorPosition - buffer.get();
        parsed.line = errorLine;
    }
    return parsed;
}

// Into nodes, then members.
inline ParsedText ParseCopy(const char* text, std::size_t size)
{
    return ParseCopyWith(text, size, [](char* buffer, char*& position, const char*& error, int32_t& line,
                                        BlockAllocator& allocator) {
        const JsonNode* root = JsonParse(buffer, position, error, line, allocator);
        return std::unique_ptr<JsonMember>(root == nullptr ? nullptr : JsonNodeToMember(root));
    });
}

inline ParsedText ParseCopy(const std::string& text)
{
    return ParseCopy(text.data(), text.size());
}

// Through JsonObject::Parse, which builds the members in one pass into the object's own storage:
// the root holds the object, and there is none when the parse failed or the text was empty.
inline ParsedText ParseObjectCopy(const char* text, std::size_t size)
{
    return ParseCopyWith(text, size, [](char* buffer, char*& position, const char*& error, int32_t& line,
                                        BlockAllocator& allocator) {
        auto object = std::make_unique<JsonObject>();
        std::unique_ptr<JsonMember> root;
        if (object->Parse(buffer, position, error, line, allocator)) {
            root = std::make_unique<JsonMember>();
            root->GetValue().SetObject(object.release());
        }
        return root;
    });
}

inline ParsedText ParseObjectCopy(const std::string& text)
{
    return ParseObjectCopy(text.data(), text.size());
}

// How two value trees are compared: b read back from the JSON text written of a, or b read from
// the same text as a.
enum class Comparison { WrittenAndRead, SameText };

// Whether two parsed value trees hold the same values. After writing, as far as the JSON text the
// system writes can carry them: floats within the six decimals of "%f" (and the rounding of reading
// them back in single precision), and a float without JSON text (infinite, NaN) against the null
// it is written as. From the same text, floats to the bit. On a difference, `where` names it.
inline bool SameFloat(double a, double b, Comparison comparison)
{
    if (comparison == Comparison::SameText) {
        return a == b || (std::isnan(a) && std::isnan(b));
    }
    return std::fabs(a - b) <= 1e-6 + 1e-5 * std::max(std::fabs(a), std::fabs(b));
}

inline bool SameJsonValue(const JsonValue& a, const JsonValue& b, std::string& where,
                          Comparison comparison = Comparison::WrittenAndRead);

inline bool SameMembers(const JsonMember* const* a, const JsonMember* const* aEnd, const JsonMember* const* b,
                        const JsonMember* const* bEnd, std::string& where,
                        Comparison comparison = Comparison::WrittenAndRead)
{
    if (aEnd - a != bEnd - b) {
        where += " member count";
        return false;
    }
    for (; a != aEnd; ++a, ++b) {
        if ((*a)->GetName().View() != (*b)->GetName().View()) {
            where += " name";
            return false;
        }
        if (!SameJsonValue((*a)->GetValue(), (*b)->GetValue(), where, comparison)) {
            return false;
        }
    }
    return true;
}

inline bool SameJsonValue(const JsonValue& a, const JsonValue& b, std::string& where, Comparison comparison)
{
    const bool writtenAsNull =
        comparison == Comparison::WrittenAndRead && a.GetType() == JsonTypeFloat && !std::isfinite(a.GetDouble());
    if (writtenAsNull) {
        if (b.GetType() != JsonTypeObject || b.GetObject() != nullptr) {
            where += " non-finite float";
            return false;
        }
        return true;
    }
    if (a.GetType() != b.GetType()) {
        where += " type " + std::to_string(a.GetType()) + " against " + std::to_string(b.GetType());
        return false;
    }
    bool same = true;
    switch (a.GetType()) {
    case JsonTypeObject: {
        const JsonObject* x = a.GetObject();
        const JsonObject* y = b.GetObject();
        if (x == nullptr || y == nullptr) {
            same = x == y;
            break;
        }
        where += " {";
        return SameMembers(x->Members().begin(), x->Members().end(), y->Members().begin(), y->Members().end(), where,
                           comparison);
    }
    case JsonTypeArray:
        where += " [";
        return SameMembers(a.GetArray()->begin(), a.GetArray()->end(), b.GetArray()->begin(), b.GetArray()->end(),
                           where, comparison);
    case JsonTypeString: same = a.GetString().View() == b.GetString().View(); break;
    case JsonTypeInteger: same = a.GetInt() == b.GetInt(); break;
    case JsonTypeFloat: same = SameFloat(a.GetDouble(), b.GetDouble(), comparison); break;
    case JsonTypeBoolean: same = a.GetBool() == b.GetBool(); break;
    case JsonTypeDate: same = a.GetDateTime().GetSeconds() == b.GetDateTime().GetSeconds(); break;
    case JsonTypeEmpty:
    case JsonTypeSerializable: same = a.GetCustom() == b.GetCustom(); break;
    }
    if (!same) {
        where += " value";
    }
    return same;
}

// Whether the node tree of a text (ParseCopy) and the object parsed from it (ParseObjectCopy)
// agree: the same error at the same place, or the same members.
inline bool SameParse(const ParsedText& nodes, const ParsedText& object, std::string& where)
{
    if (nodes.error != object.error || nodes.position != object.position || nodes.line != object.line) {
        where += " error \"" + nodes.error + "\" against \"" + object.error + "\"";
        return false;
    }
    if (nodes.root == nullptr || object.root == nullptr) {
        if (nodes.root != object.root) {
            where += " root";
            return false;
        }
        return true;
    }
    const JsonValue& root = nodes.root->GetValue();
    const JsonMemberList& members = object.root->GetValue().GetObject()->Members();
    const JsonMemberList& children =
        root.GetType() == JsonTypeObject ? root.GetObject()->Members() : *root.GetArray();
    return SameMembers(children.begin(), children.end(), members.begin(), members.end(), where, Comparison::SameText);
}

} // namespace NexluminaBootStrapper::Testing
