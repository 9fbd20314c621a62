#include "base/Exception.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonValue.h"
#include "net/WebMethodCall.h"
#include "tests/net/StandinFixture.h"
#include "tests/support/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <memory>
#include <string>

namespace NexluminaBootStrapper::Testing {
namespace {

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One scripted answer whose body is the text as it stands; the text holds no character that a
// JSON string would have to escape but the double quote.
std::string TextAnswer(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        if (c == '"') {
            escaped += '\\';
        }
        escaped += c;
    }
    return R"([{"text":")" + escaped + R"("}])";
}

class WideReplyTest : public StandinTest {
protected:
    std::unique_ptr<JsonMember> Call() { return CallWebMethod(connection_, u"MiscServices", u"GetCurrentTimeUtc", u""); }
};

// A hostile service answers with the 40 MB {"Result":[0,0,...]} of 20 million elements, which once
// took 2.4 GB and ten seconds to read: the call now fails as a reply it cannot read, in little CPU time and a
// small part of that memory (what it takes is mostly the body's own copies, kept longer by the
// address sanitizer).
TEST_F(WideReplyTest, AReplyTooDenseForItsMemoryBoundFailsAsUnreadable)
{
    std::string wide = R"({"Result":[)" + std::string(40'000'000, ',') + "]}";
    for (std::size_t i = 11; i < wide.size() - 2; i += 2) {
        wide[i] = '0';
    }
    QueueAnswers(TextAnswer(wide));
    wide = std::string();

    const long peakBefore = PeakKilobytes();
    const double start = CallingThreadCpuSeconds();
    try {
        Call();
        ADD_FAILURE() << "no exception";
    } catch (const MethodCallException& error) {
        EXPECT_EQ(error.GetErrorCode(), 0);
    }
    // The call takes under 2 CPU-s with the sanitizers, mostly to receive the 40 MB: the bound only
    // ends a read that runs away; the memory bound is what tells a reply read whole.
    EXPECT_LT(CallingThreadCpuSeconds() - start, 20.0) << "CPU seconds";
    EXPECT_LT(PeakKilobytes() - peakBefore, 1024 * 1024) << "kilobytes more at the peak";
    EXPECT_EQ(Standin().RequestCount(), 1);
}

// A large reply of the service's own shape reads whole.
TEST_F(WideReplyTest, ALargeReplyOfRecordsReadsWhole)
{
    std::string records = R"({"Result":[)";
    for (int i = 0; i < 20000; ++i) {
        records += std::string(i == 0 ? "" : ",") + R"({"Id":{"Shard":1,"Id":"0123456789abcdef0123456789abcdef"},)" +
                   R"("Name":"Player )" + std::to_string(i) + R"(","Level":7,"Score":12.5,"Active":true,"Tags":[1,2]})";
    }
    records += "]}";
    QueueAnswers(TextAnswer(records));
    const std::unique_ptr<JsonMember> result = Call();
    ASSERT_NE(result, nullptr);
    const JsonMemberList* list = result->GetValue().GetArray();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 20000u);
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
