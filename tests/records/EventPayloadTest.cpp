#include "base/String.h"
#include "json/JsonObject.h"
#include "records/Event.h"
#include "records/EventPayload.h"
#include "support/ByteWriter.h"
#include "support/Printers.h"
#include "tests/records/RecordCase.h"
#include "tests/records/RecordHandCase.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

std::string Cased(std::string text, int (*change)(int))
{
    std::transform(text.begin(), text.end(), text.begin(), [change](unsigned char c) { return static_cast<char>(change(c)); });
    return text;
}

// The outcome of one ParseEventPayload call over a heap block of exactly the payload's size, so
// that a read past its end trips the address sanitizer.
struct Parsed {
    bool result;
    std::unique_ptr<JsonObject> out;
    uint32_t offset;
};

Parsed Parse(const std::string& name, const std::vector<uint8_t>& payload, uint32_t offset)
{
    const auto block = std::make_unique<uint8_t[]>(payload.size());
    std::copy(payload.begin(), payload.end(), block.get());
    JsonObject* out = nullptr;
    const bool result =
        ParseEventPayload(out, String(name.c_str()), block.get(), static_cast<uint32_t>(payload.size()), offset);
    return {result, std::unique_ptr<JsonObject>(out), offset};
}

// A new-event packet's event data: the name with its 1-byte length, then the record.
std::vector<uint8_t> EventData(const std::string& name, const std::vector<uint8_t>& record)
{
    std::vector<uint8_t> data = ByteWriter().Name(name).Get();
    data.insert(data.end(), record.begin(), record.end());
    return data;
}

// The record is decoded whole and exactly; each shorter payload is refused and leaves out empty.
void ExpectDecodedExactly(const std::string& name, const std::vector<uint8_t>& record,
                          const std::u16string& expectedJson = {})
{
    const std::vector<uint8_t> data = EventData(name, record);
    const auto start = static_cast<uint32_t>(name.size() + 1);
    const Parsed whole = Parse(name, data, start);
    ASSERT_TRUE(whole.result);
    ASSERT_NE(whole.out, nullptr);
    EXPECT_EQ(whole.offset, data.size());
    if (!expectedJson.empty()) {
        EXPECT_EQ(Text(whole.out->ToJsonString()), expectedJson);
    }
    for (std::size_t length = start; length < data.size(); ++length) {
        const Parsed cut = Parse(name, std::vector<uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length)),
                                 start);
        EXPECT_FALSE(cut.result) << length - start << " of " << record.size() << " bytes";
        EXPECT_EQ(cut.out, nullptr);
        EXPECT_LE(cut.offset, length);
    }
}

// The head's bytes, then the tail's.
ByteWriter Then(ByteWriter head, const ByteWriter& tail)
{
    const std::vector<uint8_t>& bytes = tail.Get();
    return head.Raw(std::string(bytes.begin(), bytes.end()));
}

struct EventCase {
    const char* what;
    std::string name;
    ByteWriter record;
    std::vector<std::pair<std::u16string, std::u16string>> members;
};

// A generic object of one member of every type of the object form.
ByteWriter EveryValueType()
{
    return ByteWriter()
        .U16(11)
        .Name("o").U8(0).U16(1).Name("i").U8(2).U8(7)
        .Name("b").U8(1).U8(2)
        .Name("s16").U8(3).U16(0xFFFF)
        .Name("u16").U8(4).U16(0xFFFF)
        .Name("s32").U8(5).U32(0xFFFFFFFE)
        .Name("u32").U8(6).U32(0xFFFFFFFF)
        .Name("i64").U8(7).U64(0x0000000100000001)
        .Name("f").U8(8).U32(std::bit_cast<uint32_t>(2.5f))
        .Name("t").U8(9).Text("x")
        .Name("d").U8(10).U64(Double(60.9))
        .Name("id").U8(11).Raw(std::string(16, '\0')).U8(3);
}

// Objects nested depth deep in the object form: each level one member "n" holding the next.
ByteWriter Nested(int depth)
{
    ByteWriter bytes;
    for (int level = 1; level < depth; ++level) {
        bytes.U16(1).Name("n").U8(0);
    }
    return bytes.U16(0);
}

std::vector<EventCase> EventCases()
{
    const std::u16string sessionDefaults = FindRecordCase("GameSession").defaultJson;
    const std::u16string filterDefaults = FindRecordCase("GameSessionFilter").defaultJson;
    return {
        {"four texts and a date of 1234.75 s", "ChatMessage",
         ByteWriter().Text("s").Text("g").Text("").Text("hi").U64(Double(1234.75)),
         {{u"SenderId", u"\"s\""}, {u"Message", u"\"hi\""}, {u"SentAt", u"\"\\/Date(1234)\\/\""}}},
        {"a date of -1.5 s", "PartyChatMessage", Zeros(ByteWriter(), 12).U64(Double(-1.5)),
         {{u"SentAt", u"\"\\/Date(18446744073709551615)\\/\""}}},
        {"one text", "FriendRequestRemoved", ByteWriter().Text("abc"), {{u"MessageId", u"\"abc\""}}},
        {"a text and a Uuid", "FriendRequestInfo", Counting(ByteWriter().Text("m"), 16).U8(3),
         {{u"Message", u"\"m\""}, {u"SenderId", countingUuid}}},
        {"a text ends at its NUL; all its bytes are read", "GameSessionInvitationRemoved",
         ByteWriter().Text(std::string("ab\0cd", 5)), {{u"MessageId", u"\"ab\""}}},
        {"a text that ends the payload without a NUL", "GamerNameUpdated", ByteWriter().Text("u").Text("name"),
         {{u"GamerName", u"\"name\""}}},
        {"a flag of 1 and an empty text", "ReachedMaximumItemsLimit", ByteWriter().U8(1).U16(0),
         {{u"bFromUser", u"true"}, {u"FromGamerName", u"\"\""}}},
        {"two flags enclose two texts; any non-zero byte is true", "GameSessionInvitationAnswered",
         ByteWriter().U8(2).Text("1-ab").Text("2-cd").U8(0),
         {{u"Accepted", u"true"}, {u"InvitedUserId", u"\"1-ab\""}, {u"GameSessionId", u"\"2-cd\""},
          {u"SessionReady", u"false"}}},
        {"the nested session always stands between the user and the flags", "GameSessionRequestNotification",
         Zeros(ByteWriter().Text("u"), 132).U8(1).U8(0),
         {{u"ReturnGameSession", sessionDefaults}, {u"Success", u"true"}, {u"FirstPartyTrial", u"false"}}},
        {"a status byte of 200", "GameSessionStatusChanged", ByteWriter().Text("s").U8(3).U8(200),
         {{u"OldStatus", u"3"}, {u"NewStatus", u"200"}}},
        {"a list of one filter", "GameSessionUpdateFiltersNotification", Zeros(ByteWriter().Text("g").U16(1), 85),
         {{u"GameSessionFiltersToUpdate", u"[" + filterDefaults + u"]"}}},
        {"four flags in a row", "GameSessionUserJoined",
         ByteWriter().Text("").Text("").U8(1).Text("t").Text("").U8(0).U32(1).U32(2).U32(3).U32(4).U8(1).U32(6)
             .U8(1).U8(0).U8(1).U8(0).Text("g").Text("e").Text("").Text("p"),
         {{u"SessionReady", u"true"}, {u"RemainingCountDownSeconds", u"4"}, {u"NumUsers", u"6"},
          {u"GameServerLaunched", u"true"}, {u"DisplayPlayersList", u"false"}, {u"FullSession", u"true"},
          {u"IsPrivate", u"false"}, {u"PlatformName", u"\"p\""}}},
        {"a nested record with a list, then an object of every value type", "PartyRequestEvent",
         Then(Zeros(ByteWriter().Text("f").Text("p").Text("g").Text("u"), 17)
                  .U32(30).U16(1).Raw(std::string(17, '\0')).Text("gamer").Raw(std::string(17, '\0')).U32(5).U32(1)
                  .Text("pic"),
              EveryValueType()),
         {{u"AvailablePartyUserDatas",
           u"{ \"UserId\" : " + emptyUuid + u" , \"TimeOut\" : 30 , \"AvailablePartyUserDatas\" : [{ \"UserId\" : " +
               emptyUuid + u" , \"GamerName\" : \"gamer\" , \"UserSessionId\" : " + emptyUuid +
               u" , \"Rank\" : 5 , \"PulledPartyUserState\" : 1 , \"GamerPicture\" : \"pic\" }] }"},
          {u"GameSessionFilters",
           u"{ \"o\" : { \"i\" : 7 } , \"b\" : true , \"s16\" : -1 , \"u16\" : 65535 , \"s32\" : -2 , \"u32\" : -1 , "
           u"\"i64\" : 1 , \"f\" : 2.500000 , \"t\" : \"x\" , \"d\" : \"\\/Date(60)\\/\" , \"id\" : { \"Shard\" : 3 , "
           u"\"Id\" : \"00000000000000000000000000000000\" } }"}}},
        {"objects nested to the depth limit", "PartyRequestEvent",
         Then(Zeros(ByteWriter(), 31), Nested(JsonMaxNestingDepth)),
         {}},
        {"a Uuid before the text", "ReJoinLastGameSessionFailure", Counting(ByteWriter(), 16).U8(3).Text("t"),
         {{u"GameSessionId", countingUuid}, {u"GameSessionTypeName", u"\"t\""}}},
        {"FF FF FF FF is -1", "ForceRelaunchClientNotification",
         ByteWriter().U32(0xFFFFFFFF).U32(7).U32(30).Text("wait").Text("go"),
         {{u"MinVersion", u"-1"}, {u"MaxVersion", u"7"}, {u"CountDownTime", u"30"},
          {u"CountDownMessage", u"\"wait\""}, {u"FinalMessage", u"\"go\""}}},
        {"a message type byte of C8", "MessageNotification", ByteWriter().Text("m").U8(0xC8).Text("").Text("").Text(""),
         {{u"Type", u"200"}}},
        {"a flag, a Uuid, two texts and a Uuid", "UserStatusNotification",
         Zeros(Counting(ByteWriter().U8(5), 16).U8(3).U16(0).U16(0), 17),
         {{u"Online", u"true"}, {u"UserId", countingUuid}, {u"UserSessionId", emptyUuid}}},
        {"three lists of texts and a count that none of them has", "ListOfUnProccesedRedeemCode",
         ByteWriter().U16(2).Text("a").Text("b").U16(0).U16(1).Text("c").U32(9),
         {{u"ObjectData", u"[\"a\",\"b\"]"}, {u"UserIDs", u"[]"}, {u"RedeemCodeIDs", u"[\"c\"]"},
          {u"NumberOfUnProccesedRedeemCode", u"9"}}},
        {"texts and floats in turn", "SwapCurrency",
         ByteWriter().Text("a").U32(std::bit_cast<uint32_t>(1.5f)).Text("b").U32(std::bit_cast<uint32_t>(-2.0f)).U8(1),
         {{u"FirstAmount", u"1.500000"}, {u"SecondUserId", u"\"b\""}, {u"SecondAmount", u"-2.000000"},
          {u"bSuccess", u"true"}}},
    };
}

} // namespace

TEST(EventPayload, DecodesHandBuiltPayloadsFieldByField)
{
    for (const EventCase& c : EventCases()) {
        SCOPED_TRACE(c.name + ": " + c.what);
        ExpectDecodedExactly(c.name, c.record.Get());
        const Parsed parsed = Parse(c.name, EventData(c.name, c.record.Get()), static_cast<uint32_t>(c.name.size() + 1));
        ASSERT_NE(parsed.out, nullptr);
        ExpectMembers(*parsed.out, c.members);
    }
}

TEST(EventPayload, RefusesWhatCannotBeRead)
{
    const struct {
        const char* what;
        std::string name;
        ByteWriter record;
    } cases[] = {
        {"a type byte of 12 in the object form", "PartyRequestEvent",
         Zeros(ByteWriter(), 31).U16(1).Name("k").U8(12)},
        {"objects nested one level beyond the limit", "PartyRequestEvent",
         Then(Zeros(ByteWriter(), 31), Nested(JsonMaxNestingDepth + 1))},
        {"a list count of 65535 with a few bytes behind it", "GameSessionUpdateFiltersNotification",
         ByteWriter().Text("g").U16(0xFFFF).U32(0)},
        {"a text count beyond the payload", "FailureNotification", ByteWriter().U16(0xFFFF).Raw("abc")},
        {"an object member count beyond the payload", "PartyRequestEvent", Zeros(ByteWriter(), 31).U16(2).Name("k").U8(1).U8(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> data = EventData(c.name, c.record.Get());
        const Parsed parsed = Parse(c.name, data, static_cast<uint32_t>(c.name.size() + 1));
        EXPECT_FALSE(parsed.result);
        EXPECT_EQ(parsed.out, nullptr);
        EXPECT_LE(parsed.offset, data.size());
    }
}

TEST(EventPayload, AnOffsetAtOrPastTheEndReadsNothing)
{
    // Offsets near 2^32 would pass a bound check that adds the width to the offset.
    const std::vector<uint8_t> payload(40, 0);
    for (const EventName& event : EventNames()) {
        for (const uint32_t offset : {40u, 41u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
            const Parsed parsed = Parse(Narrow(event.name), payload, offset);
            EXPECT_FALSE(parsed.result) << Narrow(event.name) << " at " << offset;
            EXPECT_EQ(parsed.out, nullptr);
            EXPECT_EQ(parsed.offset, offset);
        }
    }
}

TEST(EventPayload, NamesMatchIgnoringCase)
{
    const std::vector<uint8_t> record = ByteWriter().Text("s").Text("g").Text("p").Text("m").U64(Double(5)).Get();
    const std::u16string json = Text(Parse("ChatMessage", record, 0).out->ToJsonString());
    for (const std::string name : {"chatmessage", "CHATMESSAGE", "cHATmESSAGE"}) {
        const Parsed parsed = Parse(name, record, 0);
        ASSERT_TRUE(parsed.result) << name;
        ASSERT_NE(parsed.out, nullptr) << name;
        EXPECT_EQ(Text(parsed.out->ToJsonString()), json) << name;
    }
}

TEST(EventPayload, AnUnknownNameReadsNothingAndGivesNoObject)
{
    const std::vector<uint8_t> record = ByteWriter().Text("abc").Get();
    for (const std::string name : {"", "GameSessionRequestToggleOverlay", "ChatMessages", "Chat Message", "Event"}) {
        const auto block = std::make_unique<uint8_t[]>(record.size());
        std::copy(record.begin(), record.end(), block.get());
        JsonObject stale;
        JsonObject* out = &stale;
        uint32_t offset = 1;
        EXPECT_TRUE(ParseEventPayload(out, String(name.c_str()), block.get(), static_cast<uint32_t>(record.size()), offset))
            << name;
        EXPECT_EQ(out, nullptr) << name;
        EXPECT_EQ(offset, 1u) << name;
    }
}

TEST(EventPayload, EveryEventDecodesItsOwnRecordAndRefusesEveryTruncation)
{
    std::set<std::string> seen;
    for (const EventName& event : EventNames()) {
        const std::string name = Narrow(event.name);
        SCOPED_TRACE(name);
        EXPECT_TRUE(seen.insert(Cased(name, toupper)).second) << "two names differ only in case";
        const RecordCase& recordCase = FindRecordCase(name);
        const std::unique_ptr<JsonObjectSerializable> sample = recordCase.probe->MakeSample(9);
        ExpectDecodedExactly(name, recordCase.probe->Encode(*sample), Text(sample->ToJsonString()));
        ExpectDecodedExactly(Cased(name, tolower), recordCase.probe->Encode(*recordCase.probe->MakeDefault()));
    }
    // With the records of the other subsystems, all the record classes of the system.
    EXPECT_EQ(EventNames().size(), 77u);
    EXPECT_EQ(SchemaRecordCases().size(), 189u);
}

TEST(EventPayload, LookupOrderIsByWebObjectThenByName)
{
    ASSERT_GE(EventNames().size(), 77u);
    EXPECT_EQ(Narrow(EventNames()[0].name), "ChatMessage");
    EXPECT_EQ(Narrow(EventNames()[10].name), "AcceptGameSessionInvetationFailure");
    EXPECT_EQ(Narrow(EventNames()[33].name), "RejoinedLastGameSession");
    EXPECT_EQ(Narrow(EventNames()[34].name), "ReJoinLastGameSessionAvailable");
    EXPECT_EQ(Narrow(EventNames()[39].name), "GameSessionUserJoined");
    EXPECT_EQ(Narrow(EventNames()[57].name), "ReportNotification");
    EXPECT_EQ(Narrow(EventNames()[76].name), "TransactionSuccess");
}

TEST(EventEnvelope, OwnsADeepCopyOfItsParameters)
{
    auto parameters = std::make_unique<JsonObject>(String(u"{\"Message\":\"hi\"}"));
    const Event event(String(), parameters.get(), String(u"chatmessage"));
    parameters.reset();
    EXPECT_EQ(Text(event.ToJsonString()),
              u"{ \"EventId\" : \"\" , \"Parameters\" : { \"Message\" : \"hi\" } , \"ParametersTypeName\" : \"chatmessage\" }");

    const Event empty(String(u"e"), nullptr, String(u"X"));
    ASSERT_NE(empty.Parameters, nullptr);
    EXPECT_TRUE(empty.Parameters->Members().IsEmpty());
}

TEST(EventEnvelope, ReadsItsParametersAsThePatternSays)
{
    ExpectReadAsStated({
        FromJson("parameters given as text are an empty object", "Event", u"{\"Parameters\":\"x\",\"EventId\":\"7\"}",
                 {{u"Parameters", u"{  }"}, {u"EventId", u"\"7\""}}),
        FromJson("no parameters are none, written as an empty object", "Event", u"{\"parameterstypename\":\"a\"}",
                 {{u"Parameters", u"{  }"}, {u"ParametersTypeName", u"\"a\""}}, {u"Parameters"}),
        FromBytes("the binary form: a text, the object form, a text", "Event",
                  ByteWriter().Text("").U16(1).Name("n").U8(2).U8(4).Text("ChatMessage"), true, 21,
                  {{u"Parameters", u"{ \"n\" : 4 }"}, {u"ParametersTypeName", u"\"ChatMessage\""}}),
    });
}
