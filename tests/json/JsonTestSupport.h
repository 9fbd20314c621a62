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
// address sanitizer.
inline ParsedText ParseCopy(const char* text, std::size_t size)
{
    const auto buffer = std::make_unique<char[]>(size + 1);
    std::memcpy(buffer.get(), text, size);
    buffer[size] = '\0';
    BlockAllocator allocator(1024);
    char* errorPosition = nullptr;
    const char* errorText = nullptr;
    int32_t errorLine = 0;
    ParsedText parsed;
    if (const JsonNode* root = JsonParse(buffer.get(), errorPosition, errorText, errorLine, allocator)) {
        parsed.root.reset(JsonNodeToMember(root));
    }
    if (errorText != nullptr) {
        parsed.error = errorText;
        parsed.position = errorPosition - buffer.get();
        parsed.line = errorLine;
    }
    return parsed;
}

inline ParsedText ParseCopy(const std::string& text)
{
    return ParseCopy(text.data(), text.size());
}

// Whether two parsed value trees hold the same values, as far as the JSON text the system writes
// can carry them: floats within the six decimals of "%f" (and the rounding of reading them back in
// single precision), and a float without JSON text (infinite, NaN) against the null it is written
// as. On a difference, `where` names it.
inline bool SameFloat(double a, double b)
{
    return std::fabs(a - b) <= 1e-6 + 1e-5 * std::max(std::fabs(a), std::fabs(b));
}

inline bool SameJsonValue(const JsonValue& a, const JsonValue& b, std::string& where);

inline bool SameMembers(const JsonMember* const* a, const JsonMember* const* aEnd, const JsonMember* const* b,
                        const JsonMember* const* bEnd, std::string& where)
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
        if (!SameJsonValue((*a)->GetValue(), (*b)->GetValue(), where)) {
            return false;
        }
    }
    return true;
}

inline bool SameJsonValue(const JsonValue& a, const JsonValue& b, std::string& where)
{
    const bool writtenAsNull = a.GetType() == JsonTypeFloat && !std::isfinite(a.GetDouble());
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
        return SameMembers(x->Members().begin(), x->Members().end(), y->Members().begin(), y->Members().end(), where);
    }
    case JsonTypeArray:
        where += " [";
        return SameMembers(a.GetArray()->begin(), a.GetArray()->end(), b.GetArray()->begin(), b.GetArray()->end(),
                           where);
    case JsonTypeString: same = a.GetString().View() == b.GetString().View(); break;
    case JsonTypeInteger: same = a.GetInt() == b.GetInt(); break;
    case JsonTypeFloat: same = SameFloat(a.GetDouble(), b.GetDouble()); break;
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

} // namespace NexluminaBootStrapper::Testing
