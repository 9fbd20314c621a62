#include "support/ByteWriter.h"
#include "tests/records/RecordHandCase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NexluminaBootStrapper::Testing;

namespace {

const std::u16string gamePermissionDefaults =
    u"{ \"GameId\" : \"\" , \"Game\" : \"\" , \"PlatformId\" : \"\" , \"Platform\" : \"\" , \"BranchId\" : \"\" , "
    u"\"Branch\" : \"\" }";
const std::u16string gamePermissionOfGame =
    u"{ \"GameId\" : \"\" , \"Game\" : \"g\" , \"PlatformId\" : \"\" , \"Platform\" : \"\" , \"BranchId\" : \"\" , "
    u"\"Branch\" : \"\" }";

// The records of accounts, access rights and users: where their kinds and keys depart from what a
// reader would guess (text identifiers, lower-case keys, nested records that may be none).
std::vector<HandCase> AccountCases()
{
    return {
        // Reports, suspensions, services.
        FromBytes("a category of a counting Uuid, five letters and 10 points", "ReportCategory",
                  Counting(ByteWriter(), 16).U8(3).Text("abcde").U32(10), true, 28,
                  {{u"Id", countingUuid}, {u"Description", u"\"abcde\""}, {u"Points", u"10"}}),
        FromJson("a key in lower case fills its field, the others read their defaults", "SuspendedUser",
                 u"{\"period\":7}", {{u"Period", u"7"}, {u"Id", emptyUuid}, {u"Time", dateZero}}),
        FromJson("numbers are not converted between kinds", "SuspendedUser",
                 u"{\"Period\":2.5,\"Obsolete\":1,\"Reason\":12,\"ToId\":\"1-00\"}",
                 {{u"Period", u"0"}, {u"Obsolete", u"false"}, {u"Reason", u"\"\""}, {u"ToId", emptyUuid}}),
        FromBytes("a suspension in the order Uuid, Uuid, text, date, int32, bool, date, Uuid", "SuspendedUser",
                  Zeros(ByteWriter(), 34).Text("r").U64(Double(60.5)).U32(7).U8(2).U64(Double(90)).Raw(
                      std::string(16, '\0')).U8(4),
                  true, 75,
                  {{u"Reason", u"\"r\""}, {u"Time", u"\"\\/Date(60)\\/\""}, {u"Period", u"7"}, {u"Obsolete", u"true"},
                   {u"ExpirationTime", u"\"\\/Date(90)\\/\""},
                   {u"GameId", u"{ \"Shard\" : 4 , \"Id\" : \"00000000000000000000000000000000\" }"}}),

        // Sign-in and permission views.
        FromBytes("a version label of 2^32 + 5 is written as its low 32 bits", "UserPermissionsView",
                  Zeros(ByteWriter(), 57).U64((uint64_t{1} << 32) + 5), true, 65, {{u"GameVersionLabel", u"5"}}),
        FromBytes("a version label of 4294967295 is written as -1", "UserPermissionsView",
                  Zeros(ByteWriter(), 57).U64(4294967295u), true, 65, {{u"GameVersionLabel", u"-1"}}),
        FromJson("an identifier given as a Uuid object is no text", "UserAuthInfo",
                 u"{\"AuthenticationToken\":\"t\",\"UserId\":{\"Shard\":1,\"Id\":\"ab\"},\"GamerName\":\"g\"}",
                 {{u"AuthenticationToken", u"\"t\""}, {u"UserId", u"\"\""}, {u"GamerName", u"\"g\""}}),

        // User identities and sign-in.
        FromJson("a Uuid given as text is the empty Uuid; the other still reads", "UserKey",
                 u"{\"UserId\":\"1-ab\",\"KeyId\":{\"Shard\":1,\"Id\":\"ab\"}}",
                 {{u"UserId", emptyUuid}, {u"KeyId", u"{ \"Shard\" : 1 , \"Id\" : \"ab\" }"}}),
        FromJson("attributes that are a number are an empty object", "UserIdentity",
                 u"{\"email\":\"e\",\"UserAttributes\":5,\"Credits\":2.5}",
                 {{u"Email", u"\"e\""}, {u"UserAttributes", u"{  }"}, {u"Credits", u"0"}}),
        FromJson("no attributes are none, written as an empty object", "UserIdentity", u"{}",
                 {{u"UserAttributes", u"{  }"}}, {u"UserAttributes"}),
        FromJson("the sign-in token is a Uuid, the user a text", "LoginUserInfo",
                 u"{\"AuthenticationToken\":{\"Shard\":2,\"Id\":\"ab\"},\"UserId\":5}",
                 {{u"AuthenticationToken", u"{ \"Shard\" : 2 , \"Id\" : \"ab\" }"}, {u"UserId", u"\"\""}}),

        // Notification options and profiles.
        FromJson("a notification option that is no object has its defaults", "EditUserInfo",
                 u"{\"EnabledNotifications\":[{\"NotificationTypeName\":\"a\",\"Enabled\":\"true\"},5],"
                 u"\"HostedRegions\":[\"x\",\"y\",\"z\"]}",
                 {{u"EnabledNotifications", u"[{ \"NotificationTypeName\" : \"a\" , \"Enabled\" : false },"
                                            u"{ \"NotificationTypeName\" : \"\" , \"Enabled\" : false }]"},
                  {u"HostedRegions", u"[\"x\",\"y\",\"z\"]"}}),
        FromBytes("no notification options go straight on to the regions", "EditUserInfo",
                  Zeros(ByteWriter(), 23).U16(0).U16(1).Text("eu").Text("eu"), true, 35,
                  {{u"EnabledNotifications", u"[]"}, {u"HostedRegions", u"[\"eu\"]"}, {u"CurrentRegion", u"\"eu\""}}),
        FromJson("friend codes in a lower-case key, one of them no object", "UserProfileInfo",
                 u"{\"friendcodes\":[1,{\"Used\":true}],\"Credits\":3}",
                 {{u"FriendCodes", u"[{ \"BetaKey\" : \"\" , \"Used\" : false , \"GameName\" : \"\" },"
                                   u"{ \"BetaKey\" : \"\" , \"Used\" : true , \"GameName\" : \"\" }]"},
                  {u"Credits", u"3"}}),
        FromJson("friend codes that are no array are none", "UserProfileInfo", u"{\"FriendCodes\":null}",
                 {{u"FriendCodes", u"[]"}, {u"NotificationTypeitems", u"[]"}}),
        FromJson("a friend's game given as a number is no text", "UserFriendInfo", u"{\"GameId\":7,\"bCanInvite\":true}",
                 {{u"GameId", u"\"\""}, {u"bCanInvite", u"true"}}),

        // Influence.
        FromJson("no title is none, written as an empty object", "InfluenceUser", u"{\"username\":\"a\",\"photo\":\"b\"}",
                 {{u"username", u"\"a\""}, {u"title", u"{  }"}}, {u"title"}),
        FromJson("a title of JSON null is a title of defaults", "InfluenceUser", u"{\"title\":null}",
                 {{u"title", u"{ \"name\" : \"\" , \"badge\" : \"\" }"}}),
        FromJson("points in upper case; a number is no bool", "InfluencePoints", u"{\"POINTS\":4,\"points_added\":1}",
                 {{u"points", u"4"}, {u"points_added", u"false"}}),
        FromBytes("the nested records stand in place, with no marker", "InfluenceLoggedInResponse",
                  ByteWriter().Text("x").U32(9).U8(1).Text("u").Text("").Text("n").Text("b"), true, 19,
                  {{u"external_id", u"\"x\""}, {u"points", u"{ \"points\" : 9 , \"points_added\" : true }"},
                   {u"user", u"{ \"username\" : \"u\" , \"photo\" : \"\" , \"title\" : "
                             u"{ \"name\" : \"n\" , \"badge\" : \"b\" } }"}}),

        // Grids and their rows.
        FromJson("rows of which one is no object; both counts kept", "GameRoleGrid",
                 u"{\"ROWS\":[{\"Name\":\"a\"},5,{}],\"totalCount\":40,\"rowCount\":3}",
                 {{u"rows", u"[{ \"RoleId\" : \"\" , \"Name\" : \"a\" , \"GameName\" : \"\" , \"GameId\" : \"\" , "
                            u"\"GameRoleType\" : \"\" , \"Active\" : \"\" , \"Start\" : \"\" , \"Stop\" : \"\" , "
                            u"\"CreatedOn\" : \"\" },{ \"RoleId\" : \"\" , \"Name\" : \"\" , \"GameName\" : \"\" , "
                            u"\"GameId\" : \"\" , \"GameRoleType\" : \"\" , \"Active\" : \"\" , \"Start\" : \"\" , "
                            u"\"Stop\" : \"\" , \"CreatedOn\" : \"\" },{ \"RoleId\" : \"\" , \"Name\" : \"\" , "
                            u"\"GameName\" : \"\" , \"GameId\" : \"\" , \"GameRoleType\" : \"\" , \"Active\" : \"\" , "
                            u"\"Start\" : \"\" , \"Stop\" : \"\" , \"CreatedOn\" : \"\" }]"},
                  {u"totalCount", u"40"}, {u"rowCount", u"3"}}),
        FromJson("rows given as an object and a count given as text", "UserRoleGrid",
                 u"{\"rows\":{\"Id\":\"a\"},\"totalCount\":\"40\"}", {{u"rows", u"[]"}, {u"totalCount", u"0"}}),
        FromBytes("a row count of FF FF is 65535 rows, not -1", "AccessKeyGrid", ByteWriter().U16(0xFFFF).U32(0).U32(0),
                  false, 10, {{u"rows", u"[]"}}),
        FromBytes("no rows, then both counts", "UserPermissionsGrid", ByteWriter().U16(0).U32(40).U32(0xFFFFFFFF), true,
                  10, {{u"totalCount", u"40"}, {u"rowCount", u"-1"}}),
        FromJson("a use count given as a number is no text", "AccessKeyCodeGridModel", u"{\"Uses\":5,\"Tag\":\"5\"}",
                 {{u"Uses", u"\"\""}, {u"Tag", u"\"5\""}}),
        FromJson("the access key of a code batch is a Uuid", "AccessKeyCodeModel",
                 u"{\"AccessKeyId\":{\"Shard\":1,\"Id\":\"ab\"},\"UnlimitedUses\":true}",
                 {{u"AccessKeyId", u"{ \"Shard\" : 1 , \"Id\" : \"ab\" }"}, {u"UnlimitedUses", u"true"}}),
        FromJson("the access key of a grid row is text", "AccessKeyGridModel",
                 u"{\"AccessKeyId\":{\"Shard\":1,\"Id\":\"ab\"},\"Enabled\":true,\"GameACEs\":[\"a\",7,\"b\"]}",
                 {{u"AccessKeyId", u"\"\""}, {u"Enabled", u"\"\""}, {u"GameACEs", u"[\"a\",\"\",\"b\"]"}}),
        FromJson("game permissions that are an array are an empty object", "AccessKeyModel",
                 u"{\"GamePermissions\":[1,2],\"Enabled\":\"true\"}",
                 {{u"GamePermissions", u"{  }"}, {u"Enabled", u"false"}}),
        FromJson("subcategories are a free-form object, never categories", "ACECategory",
                 u"{\"SubCategories\":[{\"Name\":\"n\"}]}", {{u"SubCategories", u"{  }"}}),
        FromJson("a beta key's time is a date only in the date form", "BetaKey",
                 u"{\"RegistrationTime\":1400,\"RedemptionDate\":\"\\/Date(9)\\/\",\"GameId\":\"1-ab\",\"Used\":1}",
                 {{u"RegistrationTime", dateZero}, {u"RedemptionDate", u"\"\\/Date(9)\\/\""}, {u"GameId", emptyUuid},
                  {u"Used", u"false"}}),
        FromJson("permissions of which one is no object", "GameRoleModel",
                 u"{\"Permissions\":[{\"Game\":\"g\"},5],\"Active\":true}",
                 {{u"Permissions", u"[" + gamePermissionOfGame + u"," + gamePermissionDefaults + u"]"}}),
        FromJson("an active flag given as a bool is no text", "GameRoleGridModel", u"{\"Active\":true,\"RoleId\":4}",
                 {{u"Active", u"\"\""}, {u"RoleId", u"\"\""}}),

        // One user's access rights.
        FromJson("no user role is none, written as an empty object", "UserManagementModel", u"{\"Credits\":5}",
                 {{u"UserRole", u"{  }"}, {u"Credits", u"\"\""}}, {u"UserRole"}),
        FromJson("a user role of JSON null is a role of defaults", "UserManagementModel", u"{\"UserRole\":null}",
                 {{u"UserRole", u"{ \"UserId\" : \"\" , \"RoleId\" : \"\" , \"RoleName\" : \"\" , \"Game\" : \"\" , "
                                u"\"GameId\" : \"\" , \"Active\" : \"\" , \"AssignedOn\" : \"\" , \"RoleACES\" : [] , "
                                u"\"HasUserACES\" : \"\" , \"Start\" : \"\" , \"Stop\" : \"\" }"}}),
        FromBytes("the binary form always holds the role: 22 bytes of an empty one", "UserManagementModel",
                  Zeros(ByteWriter(), 48), true, 48, {{u"UserRole", u"{ \"UserId\" : \"\" , \"RoleId\" : \"\" , "
                                                                    u"\"RoleName\" : \"\" , \"Game\" : \"\" , "
                                                                    u"\"GameId\" : \"\" , \"Active\" : \"\" , "
                                                                    u"\"AssignedOn\" : \"\" , \"RoleACES\" : [] , "
                                                                    u"\"HasUserACES\" : \"\" , \"Start\" : \"\" , "
                                                                    u"\"Stop\" : \"\" }"}}),
        FromJson("a permission that is a number is one of defaults", "UserGamePermission", u"{\"Permission\":3}",
                 {{u"Permission", gamePermissionDefaults}}),
        FromJson("role entries of which one is no text", "UserRoleUserModel", u"{\"RoleACES\":[\"a\",5,\"b\"]}",
                 {{u"RoleACES", u"[\"a\",\"\",\"b\"]"}}),
        FromJson("role entries that are no array are none", "UserPermissionsGridModel",
                 u"{\"UserRoleACES\":\"a\",\"IsOnline\":true,\"email\":\"e\"}",
                 {{u"UserRoleACES", u"[]"}, {u"IsOnline", u"\"\""}, {u"Email", u"\"e\""}}),
        FromJson("access-control entries of which one is no text", "UserRoleModel", u"{\"ACES\":[\"a\",5,\"b\"]}",
                 {{u"ACES", u"[\"a\",\"\",\"b\"]"}}),

        // Sessions and external accounts.
        FromJson("a credit given as an integer; a party given as an object", "UserSessionInfo",
                 u"{\"Credit\":12,\"Party\":{\"Id\":\"p\"},\"GamerPicture\":\"x\"}",
                 {{u"Credit", u"12.000000"}, {u"Party", u"\"\""}, {u"GamePicture", u"\"\""}}),
        FromJson("events of which one is no object", "UserSessionInfo",
                 u"{\"Events\":[{\"ParametersTypeName\":\"ChatMessage\",\"Parameters\":{\"a\":1}},5]}",
                 {{u"Events", u"[{ \"EventId\" : \"\" , \"Parameters\" : { \"a\" : 1 } , "
                              u"\"ParametersTypeName\" : \"ChatMessage\" },"
                              u"{ \"EventId\" : \"\" , \"Parameters\" : {  } , \"ParametersTypeName\" : \"\" }]"}}),
        FromBytes("an event count of FF FF is 65535 events, not -1: the one that fits stays", "UserSessionInfo",
                  Zeros(ByteWriter(), 34).U16(0xFFFF).Raw(std::string(7, '\0')), false, 42,
                  {{u"Events", u"[{ \"EventId\" : \"\" , \"Parameters\" : {  } , \"ParametersTypeName\" : \"\" }]"}}),
        FromBytes("an empty external id and a linked account", "HasExternalAccountResult", ByteWriter().U16(0).U8(1),
                  true, 3, {{u"ExternalId", u"\"\""}, {u"Linked", u"true"}}),

        // OAuth.
        FromJson("a state given as a fraction is 0; a date given as text is 0", "OAuthRequestToken",
                 u"{\"State\":2.5,\"CreatedOn\":\"2014-05-13\"}", {{u"State", u"0"}, {u"CreatedOn", dateZero}}),
        FromJson("a negative state keeps its sign", "OAuthRequestToken", u"{\"State\":-3}", {{u"State", u"-3"}}),
        FromJson("the serialized roles are a field of their own", "OAuthAccessToken",
                 u"{\"Roles_Serialized\":\"a,b\",\"username\":\"u\",\"Username\":\"v\"}",
                 {{u"Roles", u"[]"}, {u"Roles_Serialized", u"\"a,b\""}, {u"Username", u"\"u\""}}),
        FromBytes("an access token begins with its roles", "OAuthAccessToken",
                  ByteWriter().U16(1).Text("r").Text("i").Text("t").U64(Double(5)).Text("").Text("").Text("s"), true, 26,
                  {{u"Roles", u"[\"r\"]"}, {u"Id", u"\"i\""}, {u"ExpirationDate", u"\"\\/Date(5)\\/\""},
                   {u"TokenSecret", u"\"s\""}}),
    };
}

} // namespace

TEST(AccountRecordHandCases, ReadAsTheirTablesSay)
{
    ExpectReadAsStated(AccountCases());
}
