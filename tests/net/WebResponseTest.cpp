#include "net/WebClientResponse.h"
#include "net/WebResponse.h"
#include "tests/net/StandinFixture.h"
#include "tests/support/Printers.h"

#include <gtest/gtest.h>

#include <string>

namespace NexluminaBootStrapper::Testing {
namespace {

// A failure message quotes the start of the reply's body only, never a whole reply of megabytes,
// and cuts it between characters.
TEST(WebResponse, AFailureMessageQuotesAtMostAShortPrefixOfTheBody)
{
    const std::string limit(WebResponse::QuotedBodyBytes, 'a');
    const std::string e = "\xC3\xA9";
    const struct Case {
        const char* name;
        std::string body;
        std::string quoted;
    } cases[] = {
        {"short", "nope", "nope"},
        {"exactly the limit", limit, limit},
        {"one byte over", limit + "b", limit + "..."},
        {"64 MB", std::string(64 << 20, 'x'), std::string(WebResponse::QuotedBodyBytes, 'x') + "..."},
        {"a character across the limit", limit.substr(1) + e + "tail", limit.substr(1) + "..."},
        {"a character ending at the limit", limit.substr(2) + e + "tail", limit.substr(2) + e + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebClientResponse result;
        result.url = u"http://example.invalid/WebObjects.ashx";
        result.status = WebClientResponse::StatusFailed;
        result.statusText = u"File Download Failed";
        result.body = ByteArray(c.body);
        const std::unique_ptr<WebResponse> reply = WebResponse::FromClient(result);
        EXPECT_EQ(Narrow(reply->GetString(u"message")),
                  "HTTP Error 116\r\n Status Text: 'File Download Failed\r\n ResponseBody: '" + c.quoted + "'");
        EXPECT_EQ(reply->GetInt(u"errorCode"), 116);
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
