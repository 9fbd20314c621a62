#pragma once

#include "base/Array.h"

#include <cstdint>
#include <string>

namespace NexluminaBootStrapper {

class JsonMember;

// The elements of a JSON array, and the argument list of a call into a page. The list owns its
// members.
class JsonMemberList {
public:
    JsonMemberList() = default;
    // Copies every member.
    JsonMemberList(const JsonMemberList& other);
    JsonMemberList& operator=(const JsonMemberList&) = delete;
    ~JsonMemberList();

    // Takes the member over; null is ignored.
    void Add(JsonMember* member);
    uint32_t Count() const { return members_.Count(); }
    JsonMember* At(uint32_t index) const { return members_.At(index); }
    JsonMember* const* begin() const { return members_.begin(); }
    JsonMember* const* end() const { return members_.end(); }

    // "[" elements joined by "," "]".
    void AppendJsonText(std::u16string& out) const;

private:
    Array<JsonMember*> members_;
};

} // namespace NexluminaBootStrapper
