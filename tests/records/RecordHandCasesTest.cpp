#include "support/ByteWriter.h"
#include "tests/records/RecordHandCase.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

// A GameRanking of two empty Uuids, rank and count 0, and the given date.
HandCase RankingDate(const char* what, double seconds, const char16_t* expected)
{
    return FromBytes(what, "GameRanking", Zeros(ByteWriter(), 42).U64(Double(seconds)), true, 50,
                     {{u"LastUpdateTime", expected}});
}

const std::u16string uuidOfTwo = u"{ \"Shard\" : 2 , \"Id\" : \"ab\" }";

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

} // namespace

TEST(RecordHandCases, ReadAsThePatternSays)
{
    ExpectReadAsStated(HandCases());
}
