#pragma once

#include <cstdint>
#include <string>

namespace NexluminaBootStrapper {

class JsonMember;
class JsonTextBuffer;

// The elements of a JSON array, the members of a JSON object, and the argument list of a call
// into a page. The list owns its members. Its pointers live in one block whose capacity doubles,
// as an Array's does; in a parsed tree the block is the tree's and holds exactly the members read.
class JsonMemberList {
public:
    JsonMemberList() = default;
    // Copies every member.
    JsonMemberList(const JsonMemberList& other);
    JsonMemberList& operator=(const JsonMemberList&) = delete;
    ~JsonMemberList();

    // Takes the member over; null is ignored.
    void Add(JsonMember* member);
    void Reserve(uint32_t n);
    uint32_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    // Throws OutOfRangeException for an index past the end.
    JsonMember* At(uint32_t index) const;
    JsonMember* operator[](uint32_t index) const { return At(index); }
    JsonMember* const* begin() const { return members_; }
    JsonMember* const* end() const { return members_ + count_; }

    // "[" elements joined by "," "]".
    void AppendJsonText(std::u16string& out) const;
    void AppendJsonText(JsonTextBuffer& out) const;

private:
    friend class JsonTreeBuilder;

    void Grow(uint32_t capacity);
    // A change to a list of a parsed tree: the tree is walked when it ends.
    void MarkChanged() const;

    JsonMember** members_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ : 30 = 0;
    // The block is a parsed tree's, freed with the tree's storage.
    uint32_t blockInArena_ : 1 = 0;
    // This list (or the object it belongs to) lives in a parsed tree's storage.
    uint32_t listInArena_ : 1 = 0;
};

} // namespace NexluminaBootStrapper
