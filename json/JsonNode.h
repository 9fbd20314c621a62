#pragma once

#include <cstdint>

namespace NexluminaBootStrapper {

enum JsonNodeType : int32_t {
    JsonNodeNull = 0,
    JsonNodeObject = 1,
    JsonNodeArray = 2,
    JsonNodeString = 3,
    JsonNodeInteger = 4,
    JsonNodeFloat = 5,
    JsonNodeBoolean = 6,
    JsonNodeDate = 7,
};

// One node of a parse tree. Nodes live in the parser's block allocator and point into the parsed
// text; they are never destroyed one by one.
struct JsonNode {
    JsonNode* parent;
    JsonNode* next;
    JsonNode* firstChild;
    JsonNode* lastChild;
    const char* name; // NUL-terminated UTF-8 inside the text, or null
    union {
        const char* text;
        int32_t integer; // also 1 or 0 for booleans
        float real;
        int64_t seconds;
    } value;
    JsonNodeType type;
};

} // namespace NexluminaBootStrapper
