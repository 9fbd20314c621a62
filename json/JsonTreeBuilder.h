#pragma once

#include "json/JsonArena.h"
#include "json/JsonNode.h"
#include "json/JsonObject.h"
#include "json/JsonTokenizer.h"
#include "json/JsonValue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace NexluminaBootStrapper {

class JsonMember;
class JsonMemberList;
class String;

// Builds the members of a parsed text in one pass, straight from the tokenizer, into the tree's
// storage: the children of each container wait on a stack until it closes and then move into a
// block of exactly their number; texts are decoded once, into the units the values keep; each
// distinct name is decoded once and shared.
//
// Memory of a tree: 32 bytes a member, 8 bytes its pointer in its container, 32 bytes an object,
// 16 bytes an array, 4 bytes and two a unit for a string, and each distinct name once. The
// tokenizer holds the total to its bound (JsonBytesPerTextByte).
class JsonTreeBuilder {
public:
    explicit JsonTreeBuilder(JsonArena& arena);

    void Open(JsonNodeType type, JsonTextPiece name);
    void Close();
    void Text(JsonTextPiece name, JsonTextPiece content);
    void Date(JsonTextPiece name, int64_t seconds);
    void Integer(JsonTextPiece name, int32_t value);
    void Float(JsonTextPiece name, float value);
    void Boolean(JsonTextPiece name, bool value);
    void Null(JsonTextPiece name);
    std::size_t BytesTaken() const
    {
        return arena_.BytesTaken() + waiting_.capacity() * sizeof(JsonMember*) + names_.capacity() * sizeof(NameSlot) +
               scratch_.capacity() * sizeof(char16_t);
    }

    // Once the text has parsed: appends the root's children.
    void AddRootChildren(JsonMemberList& members);

private:
    struct Frame {
        JsonMember* member; // null for the root
        JsonNodeType type;
        std::size_t firstChild;
    };

    struct NameSlot {
        const char* text; // in the parsed text; null for a free slot
        uint32_t length;
        uint32_t hash;
        const String* name;
    };

    // The name last given at a place (the container's name and a position among its children): the
    // members of a list of records repeat their names in order, so most names are found here
    // without hashing.
    struct RecentName {
        const char* text;
        std::size_t length;
        const String* name;
    };

    // A new member with the name, waiting for its container to close; its value is empty.
    JsonValue& NewValue(JsonTextPiece name);
    void Scalar(JsonTextPiece name, JsonValueType type, JsonValue::Payload payload);
    // The block of the tree that holds the children waiting from `first` on.
    JsonMember** ChildBlock(std::size_t first);
    void* Alloc(std::size_t bytes);
    const String* Name(JsonTextPiece name);
    const String* LookUpName(JsonTextPiece name);
    const String* AddName(JsonTextPiece name);
    void GrowNames();

    JsonArena& arena_;
    std::vector<JsonMember*> waiting_;
    Frame frames_[JsonMaxNestingDepth] = {};
    int32_t depth_ = 0;
    std::vector<NameSlot> names_;
    std::size_t namesUsed_ = 0;
    std::vector<char16_t> scratch_;
    std::array<RecentName, 256> recentNames_ = {};
};

} // namespace NexluminaBootStrapper
