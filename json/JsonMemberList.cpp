#include "json/JsonMemberList.h"

#include "base/Exception.h"
#include "json/JsonArena.h"
#include "json/JsonMember.h"
#include "json/JsonText.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace NexluminaBootStrapper {

JsonMemberList::JsonMemberList(const JsonMemberList& other)
{
    Reserve(other.Count());
    for (const JsonMember* member : other) {
        Add(new JsonMember(*member));
    }
}

JsonMemberList::~JsonMemberList()
{
    for (uint32_t i = 0; i < count_; ++i) {
        JsonMember::Destroy(members_[i]);
    }
    if (!blockInArena_) {
        std::free(static_cast<void*>(members_));
    }
}

void JsonMemberList::Add(JsonMember* member)
{
    if (member == nullptr) {
        return;
    }
    MarkChanged();
    if (count_ == capacity_) {
        Grow(capacity_ == 0 ? 2 : 2 * capacity_);
    }
    members_[count_++] = member;
}

void JsonMemberList::Reserve(uint32_t n)
{
    if (n > capacity_) {
        MarkChanged();
        Grow(n);
    }
}

JsonMember* JsonMemberList::At(uint32_t index) const
{
    if (index >= count_) {
        throw OutOfRangeException();
    }
    return members_[index];
}

void JsonMemberList::MarkChanged() const
{
    if (listInArena_) {
        JsonArena::MarkChanged(this);
    }
}

void JsonMemberList::Grow(uint32_t capacity)
{
    const std::size_t bytes = std::size_t{capacity} * sizeof(JsonMember*);
    // A block of the tree's storage is never reallocated: its members move to one of the list's own.
    void* const block = blockInArena_ ? std::malloc(bytes) : std::realloc(static_cast<void*>(members_), bytes);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    if (blockInArena_ && count_ > 0) {
        std::memcpy(block, members_, std::size_t{count_} * sizeof(JsonMember*));
    }
    members_ = static_cast<JsonMember**>(block);
    capacity_ = capacity;
    blockInArena_ = 0;
}

void JsonMemberList::AppendJsonText(std::u16string& out) const
{
    AppendWritten(out, [this](JsonTextBuffer& buffer) { AppendJsonText(buffer); });
}

void JsonMemberList::AppendJsonText(JsonTextBuffer& out) const
{
    out.Append(u'[');
    for (uint32_t i = 0; i < count_; ++i) {
        if (i > 0) {
            out.Append(u',');
        }
        members_[i]->AppendJsonText(out);
    }
    out.Append(u']');
}

} // namespace NexluminaBootStrapper
