#include "json/JsonMember.h"
#include "json/JsonObject.h"
#include "json/JsonObjectSerializable.h"
#include "support/ByteWriter.h"
#include "tests/records/RecordCase.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

std::u16string Text(const String& text)
{
    return std::u16string(text.View());
}

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

enum class Input {
    Json,     // a JSON value, read with FromJsonMember into a record filled with other values first
    NoMember, // FromJsonMember(null) on such a record
    Binary,   // read with Deserialize into a default record, from an exactly sized buffer
};

struct HandCase {
    const char* what;
    const char* type;
    Input input;
    std::u16string json;
    std::vector<uint8_t> binary;
    bool read;
    uint32_t offset;
    // The members written afterwards, by their exact names, with their JSON text; none means that
    // the record holds its defaults.
    std::vector<std::pair<std::u16string, std::u16string>> members;
    std::vector<std::u16string> nullPointers;
};

HandCase FromJson(const char* what, const char* type, std::u16string json,
                  std::vector<std::pair<std::u16string, std::u16string>> members,
                  std::vector<std::u16string> nullPointers = {})
{
    return {what, type, Input::Json, std::move(json), {}, true, 0, std::move(members), std::move(nullPointers)};
}

HandCase FromBytes(const char* what, const char* type, const ByteWriter& bytes, bool read, uint32_t offset,
                   std::vector<std::pair<std::u16string, std::u16string>> members)
{
    return {what, type, Input::Binary, {}, bytes.Get(), read, offset, std::move(members), {}};
}

ByteWriter Zeros(ByteWriter bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        bytes.U8(0);
    }
    return bytes;
}

ByteWriter Counting(ByteWriter bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        bytes.U8(static_cast<uint8_t>(i));
    }
    return bytes;
}

uint64_t Double(double value)
{
    return std::bit_cast<uint64_t>(value);
}

// A GameRanking of two empty Uuids, rank and count 0, and the given date.
HandCase RankingDate(const char* what, double seconds, const char16_t* expected)
{
    return FromBytes(what, "GameRanking", Zeros(ByteWriter(), 42).U64(Double(seconds)), true, 50,
                     {{u"LastUpdateTime", expected}});
}

const std::u16string uuidOfTwo = u"{ \"Shard\" : 2 , \"Id\" : \"ab\" }";
const std::u16string emptyUuid = u"{ \"Shard\" : 0 , \"Id\" : \"00000000000000000000000000000000\" }";
const std::u16string dateZero = u"\"\\/Date(0)\\/\"";

std::vector<HandCase> HandCases()
{
    return {
        FromJson("keys in another case fill the fields, which are written in the class's spelling", "GameRanking",
                 u"{\"gameid\":{\"Shard\":2,\"Id\":\"ab\"},\"RANK\":5,\"lastUpdateTIME\":\"\\/Date(9)\\/\"}",
                 {{u"GameId", uuidOfTwo}, {u"UserId", emptyUuid}, {u"Rank", u"5"},
                  {u"LastUpdateTime", u"\"\\/Date(9)\\/\""}}),
        FromJson("the first of two members of one name wins", "GameRanking", u"{\"Rank\":1,\"RANK\":2}",
                 {{u"Rank", u"1"}}),
        FromJson("3.5 read into an int32 or an enum is 0", "Platform", u"{\"PlatformId\":3.5,\"Name\":\"n\",\"Type\":3.5}",
                 {{u"PlatformId", u"0"}, {u"Name", u"\"n\""}, {u"Type", u"0"}}),
        FromJson("a number beyond every integer read into an int32 is 0", "Platform", u"{\"PlatformId\":1e300}",
                 {{u"PlatformId", u"0"}}),
        FromJson("members of other types read as the defaults", "UnlockObject",
                 u"{\"Id\":\"7\",\"ObjectData\":{},\"CanUseMultiple\":1,\"CreditToBeAdded\":2.5}",
                 {{u"Id", u"0"}, {u"ObjectData", u"\"\""}, {u"CanUseMultiple", u"false"}, {u"CreditToBeAdded", u"0"}}),
        FromJson("a float takes an integer", "GameSessionTypeRankRange", u"{\"TimeFromGameStart\":90,\"RankRange\":2.5}",
                 {{u"TimeFromGameStart", u"90.000000"}, {u"RankRange", u"0"}}),
        FromJson("a date takes no plain number", "GameProfileGrid", u"{\"LastModified\":60}",
                 {{u"LastModified", dateZero}}),
        FromJson("an int64 from 7 is written back as 7", "EveryKind", u"{\"Big\":7}", {{u"Big", u"7"}},
                 {u"Object", u"Item"}),
        FromJson("a JsonObject from JSON null is a new empty object", "GameProfile", u"{\"MetaData\":null}",
                 {{u"MetaData", u"{  }"}}),
        FromJson("a JsonObject of another type is a new empty object", "GameSession", u"{\"UserAttributes\":4}",
                 {{u"UserAttributes", u"{  }"}}),
        FromJson("a missing JsonObject is none, written as an empty object", "GameProfile", u"{}",
                 {{u"MetaData", u"{  }"}}, {u"MetaData"}),
        FromJson("a record pointer from JSON null holds a record of defaults", "EveryKind", u"{\"Item\":null}",
                 {{u"Item", u"{ \"Name\" : \"\" , \"Count\" : 0 , \"Tags\" : [] }"}}, {u"Object"}),
        FromJson("a nested record of another type holds its defaults", "GameVersionData",
                 u"{\"Version\":5,\"StorageUrl\":\"u\"}",
                 {{u"Version", u"{ \"Id\" : " + emptyUuid + u" , \"Major\" : 0 , \"Minor\" : 0 , \"GameId\" : " +
                                   emptyUuid + u" , \"HostingConfigurationId\" : " + emptyUuid +
                                   u" , \"Status\" : 0 , \"Obsolete\" : false , \"Label\" : 0 }"},
                  {u"StorageUrl", u"\"u\""}}),
        FromJson("a record list of a null and an empty object holds two records of defaults",
                 "AvailableUserRequestData", u"{\"AvailablePartyUserDatas\":[null,{}]}",
                 {{u"AvailablePartyUserDatas",
                   u"[{ \"UserId\" : " + emptyUuid + u" , \"GamerName\" : \"\" , \"UserSessionId\" : " + emptyUuid +
                       u" , \"Rank\" : 0 , \"PulledPartyUserState\" : 0 , \"GamerPicture\" : \"\" },{ \"UserId\" : " +
                       emptyUuid + u" , \"GamerName\" : \"\" , \"UserSessionId\" : " + emptyUuid +
                       u" , \"Rank\" : 0 , \"PulledPartyUserState\" : 0 , \"GamerPicture\" : \"\" }]"}}),
        FromJson("a list member that is an object leaves the list empty", "AvailableUserRequestData",
                 u"{\"AvailablePartyUserDatas\":{\"UserId\":{}}}", {{u"AvailablePartyUserDatas", u"[]"}}),
        FromJson("a String list of a number and a string", "GameSettings", u"{\"SupportedPlatforms\":[5,\"a\"]}",
                 {{u"SupportedPlatforms", u"[\"\",\"a\"]"}}),
        FromJson("a JsonObject list: an element that is no object is an empty object", "GameVersionGrid",
                 u"{\"Rows\":[{\"a\":1},7]}", {{u"rows", u"[{ \"a\" : 1 },{  }]"}}),
        FromJson("a member whose value is a string resets the record", "GameRanking", u"\"text\"", {}),
        FromJson("a member holding JSON null resets the record", "GameRanking", u"null", {}),
        {"no member resets the record", "GameRanking", Input::NoMember, {}, {}, true, 0, {}, {}},

        FromBytes("a Uuid of 16 bytes and its shard", "KeyPermissionsForObject", Zeros(Counting(ByteWriter(), 16).U8(3), 34),
                  true, 51, {{u"Key", u"{ \"Shard\" : 3 , \"Id\" : \"000102030405060708090a0b0c0d0e0f\" }"}}),
        RankingDate("a date of 60.75 s reads 60 s", 60.75, u"\"\\/Date(60)\\/\""),
        RankingDate("a date before 1970 truncates toward zero", -60.75, u"\"\\/Date(18446744073709551556)\\/\""),
        RankingDate("a date that is no number reads 0", std::numeric_limits<double>::quiet_NaN(), dateZero.c_str()),
        RankingDate("an infinite date saturates", std::numeric_limits<double>::infinity(),
                    u"\"\\/Date(9223372036854775807)\\/\""),
        RankingDate("a date before the 64-bit range saturates", -1e19, u"\"\\/Date(9223372036854775808)\\/\""),
        FromBytes("a text ends at a NUL, and all its bytes are read", "ArchivedProfileDay",
                  ByteWriter().Text(std::string("ab\0cd", 5)).Text("e"), true, 10,
                  {{u"name", u"\"ab\""}, {u"displayName", u"\"e\""}}),
        FromBytes("an empty list takes its 2-byte count", "AvailableSessionData", ByteWriter().U32(5).U16(0), true, 6,
                  {{u"SessionCount", u"5"}, {u"AvailableSessionInfos", u"[]"}}),
        FromBytes("a list of texts", "EveryKindItem", ByteWriter().Text("n").U32(2).U16(2).Text("a").Text("b"), true, 15,
                  {{u"Tags", u"[\"a\",\"b\"]"}}),
        FromBytes("an enum is one byte, 0 to 255", "GameSessionFilter",
                  Zeros(ByteWriter(), 68).U32(1).Text("").Text("").U8(0xFF).Text("").U32(2).Text(""), true, 85,
                  {{u"IntValue", u"1"}, {u"FilterType", u"255"}, {u"DisplayPriority", u"2"}}),
        FromBytes("two 4-byte integers", "TeamMatchScore", ByteWriter().U32(1).U32(300), true, 8,
                  {{u"TeamIndex", u"1"}, {u"TeamScore", u"300"}}),
        FromBytes("a payload that ends inside a field fails and keeps the fields read", "TeamMatchScore",
                  ByteWriter().U32(1).U8(0x2C).U8(0x01), false, 4, {{u"TeamIndex", u"1"}, {u"TeamScore", u"0"}}),
        FromBytes("a JsonObject field in the object form", "GameProfile",
                  ByteWriter().Text("i").Text("").Text("").Text("").U16(1).Name("k").U8(5).U32(7), true, 18,
                  {{u"Id", u"\"i\""}, {u"MetaData", u"{ \"k\" : 7 }"}}),
        FromBytes("an object value of a type the form does not know fails the record", "GameProfile",
                  ByteWriter().Text("").Text("").Text("").Text("").U16(1).Name("k").U8(12), false, 13,
                  {{u"MetaData", u"{ \"k\" :  }"}}),
    };
}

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

} // namespace

TEST(RecordHandCases, ReadAsThePatternSays)
{
    for (const HandCase& c : HandCases()) {
        SCOPED_TRACE(std::string(c.type) + ": " + c.what);
        const RecordCase& recordCase = FindRecordCase(c.type);
        const std::unique_ptr<JsonObjectSerializable> record = Read(c, *recordCase.probe);
        const std::unique_ptr<JsonObject> written(record->ToJsonObject());
        if (c.members.empty()) {
            EXPECT_EQ(Text(written->ToJsonString()), recordCase.defaultJson);
        }
        for (const auto& [name, text] : c.members) {
            const JsonMember* found = nullptr;
            for (const JsonMember* member : written->Members()) {
                if (member->GetName().View() == name) {
                    found = member;
                }
            }
            ASSERT_NE(found, nullptr) << "no member spelled " << Narrow(name);
            EXPECT_EQ(Text(found->GetValue().ToJsonText()), text) << Narrow(name);
        }
        std::vector<std::u16string> nullPointers;
        for (const PointerField& field : recordCase.probe->PointerFields(*record)) {
            if (field.isNull) {
                nullPointers.push_back(field.key);
            }
        }
        EXPECT_EQ(nullPointers, c.nullPointers);
    }
}
