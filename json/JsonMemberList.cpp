#include "json/JsonMemberList.h"

#include "json/JsonMember.h"

#include <utility>

namespace NexluminaBootStrapper {

JsonMemberList::JsonMemberList(const JsonMemberList& other)
{
    members_.Reserve(other.Count());
    for (const JsonMember* member : other) {
        members_.Add(new JsonMember(*member));
    }
}

JsonMemberList::~JsonMemberList()
{
    for (JsonMember*& member : members_) {
        delete std::exchange(member, nullptr);
    }
}

void JsonMemberList::Add(JsonMember* member)
{
    if (member != nullptr) {
        members_.Add(member);
    }
}

void JsonMemberList::AppendJsonText(std::u16string& out) const
{
    out += u'[';
    for (uint32_t i = 0; i < Count(); ++i) {
        if (i > 0) {
            out += u',';
        }
        members_[i]->AppendJsonText(out);
    }
    out += u']';
}

} // namespace NexluminaBootStrapper
