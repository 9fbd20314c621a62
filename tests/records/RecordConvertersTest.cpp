#include "base/Array.h"
#include "json/JsonMember.h"
#include "json/JsonObject.h"
#include "json/JsonReaders.h"
#include "json/JsonWriters.h"
#include "records/PlatformAndVersionRecords.h"
#include "records/RankingAndLeaderboardRecords.h"
#include "support/Printers.h"
#include "tests/records/RecordSampler.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <string>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

// The member "Result" of a reply {"Result": value}, kept alive by its object.
class Reply {
public:
    explicit Reply(const std::u16string& value) : object_(String((u"{\"Result\":" + value + u"}").c_str())) {}
    const JsonMember* Result() const { return object_.FindMember(String(u"Result")); }

private:
    JsonObject object_;
};

template <class Record>
void ExpectAssignmentIsADeepCopy()
{
    Record source;
    RecordSampler(1).Fill(source);
    const String json = source.ToJsonString();
    Record target;
    RecordSampler(2).Fill(target);
    target = source;
    EXPECT_EQ(target.ToJsonString(), json);
    target.Reset();
    EXPECT_EQ(source.ToJsonString(), json);
    target = source;
    source.Reset();
    EXPECT_EQ(target.ToJsonString(), json);
}

} // namespace

TEST(RecordConverters, ResultsReadAsRecordsAndRecordLists)
{
    const Reply list(u"[{\"PlatformId\":4,\"Name\":\"Windows\"},5]");
    Array<Platform*> platforms = JsonReadList<Platform>(list.Result());
    ASSERT_EQ(platforms.Count(), 2u);
    EXPECT_EQ(platforms[0]->PlatformId, 4);
    EXPECT_EQ(Text(platforms[0]->Name), u"Windows");
    EXPECT_EQ(Text(platforms[1]->Name), u"");

    Array<Platform*> copies = CloneAll(platforms);
    DeleteAll(platforms);
    EXPECT_TRUE(platforms.IsEmpty());
    EXPECT_EQ(Text(copies[0]->Name), u"Windows");
    EXPECT_EQ(Text(JsonWriteList(copies)), u"[{ \"PlatformId\" : 4 , \"Name\" : \"Windows\" , \"Type\" : 0 },"
                                           u"{ \"PlatformId\" : 0 , \"Name\" : \"\" , \"Type\" : 0 }]");
    DeleteAll(copies);

    const Reply packet(u"{\"saveDataHugeStringPacket\":\"x\",\"Name\":\"n\"}");
    Array<Platform*> one = JsonReadList<Platform>(packet.Result());
    ASSERT_EQ(one.Count(), 1u);
    EXPECT_EQ(Text(one[0]->Name), u"n");
    DeleteAll(one);

    EXPECT_EQ(JsonReadObject<GamePlatform>(Reply(u"[]").Result()), nullptr);
    EXPECT_EQ(Text(JsonWriteOrNull(static_cast<const GamePlatform*>(nullptr))), u"null");
}

TEST(RecordConverters, RecordsHeldByValueReadAndWriteAsLists)
{
    const Reply versions(u"[{\"Version\":{\"Major\":2,\"Minor\":7},\"StorageUrl\":\"http://files/\"},null]");
    const Array<GameVersionData> list = JsonReadValueList<GameVersionData>(versions.Result());
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0].Version.Major, 2);
    EXPECT_EQ(list[0].Version.Minor, 7);
    EXPECT_EQ(Text(list[0].StorageUrl), u"http://files/");
    EXPECT_EQ(list[1].Version.Major, 0);

    Array<GameVersionData> grown;
    for (int i = 0; i < 5; ++i) {
        grown.Add(list[0]);
    }
    EXPECT_EQ(Text(grown[4].StorageUrl), u"http://files/");

    Array<TeamMatchScore> scores;
    scores.Add(TeamMatchScore(1, 300));
    scores.Add(TeamMatchScore(2, -1));
    EXPECT_EQ(Text(JsonWriteList(scores)),
              u"[{ \"TeamIndex\" : 1 , \"TeamScore\" : 300 },{ \"TeamIndex\" : 2 , \"TeamScore\" : -1 }]");
}

TEST(RecordConverters, CopyAssignmentIsDeep)
{
    ExpectAssignmentIsADeepCopy<GamePlatform>();
    ExpectAssignmentIsADeepCopy<GameVersion>();
    ExpectAssignmentIsADeepCopy<GameVersionData>();
}
