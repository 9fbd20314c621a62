#pragma once

#include "json/JsonNode.h"

#include <cstdint>

namespace NexluminaBootStrapper {

class BlockAllocator;
class JsonMember;
class JsonObject;

// Parses a writable, NUL-terminated UTF-8 text in place into nodes taken from the allocator; the
// root is an object or an array. On an error it returns null and sets the position, the message
// and the line; an empty text returns null and sets nothing. Strings of the form
// "/Date(" number ")/" become dates.
JsonNode* JsonParse(char* text, char*& errorPosition, const char*& errorText, int32_t& errorLine,
                    BlockAllocator& allocator);

// A new member, owned by the caller, made from the node and its subtree.
JsonMember* JsonNodeToMember(const JsonNode* node);
// Appends a member per child of the node; no node adds nothing.
void AddNodeChildren(const JsonNode* node, JsonObject& object);

// The number readers over [first, last); each returns where it stopped.
const char* JsonParseInt(const char* first, const char* last, int32_t& value);
const char* JsonParseHex(const char* first, const char* last, uint32_t& value);
const char* JsonParseFloat(const char* first, const char* last, float& value);

} // namespace NexluminaBootStrapper
