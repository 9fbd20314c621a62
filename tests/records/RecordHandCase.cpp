#include "tests/records/RecordHandCase.h"

#include "json/JsonMember.h"
#include "json/JsonObject.h"
#include "json/JsonObjectSerializable.h"
#include "tests/records/RecordCase.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <memory>

namespace NexluminaBootStrapper::Testing {
namespace {

std::unique_ptr<JsonObjectSerializable> Read(const HandCase& c, const RecordProbe& probe)
{
    if (c.input == Input::Binary) {
        auto record = probe.MakeDefault();
        uint32_t offset = 0;
        EXPECT_EQ(DeserializeExact(*record, c.binary, offset), c.read);
        EXPECT_EQ(offset, c.offset);
        return record;
    }
    auto record = probe.MakeSample(7);
    if (c.input == Input::NoMember) {
        probe.FromMember(*record, nullptr);
        return record;
    }
    const JsonObject holder(String((u"{\"v\":" + c.json + u"}").c_str()));
    const JsonMember* member = holder.FindMember(String(u"v"));
    EXPECT_NE(member, nullptr) << "the case's JSON does not parse";
    probe.FromMember(*record, member);
    return record;
}

void ExpectReadAsStated(const HandCase& c)
{
    const RecordCase& recordCase = FindRecordCase(c.type);
    const std::unique_ptr<JsonObjectSerializable> record = Read(c, *recordCase.probe);
    const std::unique_ptr<JsonObject> written(record->ToJsonObject());
    if (c.members.empty()) {
        EXPECT_EQ(Text(written->ToJsonString()), recordCase.defaultJson);
    }
    ExpectMembers(*written, c.members);
    std::vector<std::u16string> nullPointers;
    for (const PointerField& field : recordCase.probe->PointerFields(*record)) {
        if (field.isNull) {
            nullPointers.push_back(field.key);
        }
    }
    EXPECT_EQ(nullPointers, c.nullPointers);
}

} // namespace

void ExpectMembers(const JsonObject& object, const std::vector<std::pair<std::u16string, std::u16string>>& members)
{
    for (const auto& [name, text] : members) {
        const JsonMember* found = nullptr;
        for (const JsonMember* member : object.Members()) {
            if (member->GetName().View() == name) {
                found = member;
            }
        }
        ASSERT_NE(found, nullptr) << "no member spelled " << Narrow(name);
        EXPECT_EQ(Text(found->GetValue().ToJsonText()), text) << Narrow(name);
    }
}

void ExpectReadAsStated(const std::vector<HandCase>& cases)
{
    for (const HandCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + ": " + c.what);
        ExpectReadAsStated(c);
    }
}

} // namespace NexluminaBootStrapper::Testing
