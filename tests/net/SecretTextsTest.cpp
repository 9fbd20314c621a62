/*
 * Checks that secrets given to a SecretTexts come out of Hide as eight asterisks, in plain strings
 * and in a failure's message and URL. The secrets are added singly, from request parameters, from
 * another SecretTexts or as a listener's id. Each test also keeps some harmless text beside them,
 * which must stay readable.
 */
#include "base/Exception.h"
#include "json/Uuid.h"
#include "net/RequestHeader.h"
#include "net/SecretTexts.h"
#include "tests/support/Printers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

TEST(SecretTexts, HideEverySecretInEveryFormItMayBeQuotedIn)
{
    struct Case {
        const char* name;
        std::vector<String> secrets;
        String text;
        String shown;
    };
    // In "the longer first", ab is added before abcd: replaced in that order, "abcd ab" would
    // become "********cd ********" and show the tail of the longer secret.
    const std::vector<Case> cases = {
        {"none", {}, u"pass word", u"pass word"},
        {"each occurrence", {u"word"}, u"pass word, word", u"pass ********, ********"},
        {"any letter case", {u"Token1"}, u"TOKEN1 token1", u"******** ********"},
        {"JSON-escaped", {u"a\"b\\c"}, u"raw a\"b\\c, quoted a\\\"b\\\\c", u"raw ********, quoted ********"},
        {"the longer first", {u"ab", u"abcd"}, u"abcd ab", u"******** ********"},
        {"an empty secret hides nothing", {u""}, u"text", u"text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecretTexts secrets;
        for (const String& secret : c.secrets) {
            secrets.Add(secret);
        }
        EXPECT_EQ(secrets.Hide(c.text), c.shown);
    }
}

TEST(SecretTexts, TheConnectionsTokenAndAFailuresTextsAndUrl)
{
    RequestHeaderList params;
    params.Add(u"gameId", u"7");
    params.Add(u"authToken", u"5-00112233445566778899aabbccddeeff");
    SecretTexts secrets;
    // Takes the token out of the list and leaves gameId, so "game 7" below stays as it is.
    secrets.AddAuthToken(params);
    SecretTexts call;
    call.Add(u"hunter2");
    secrets.AddAll(call);

    const MethodCallException error(400, u"token 5-00112233445566778899aabbccddeeff, password hunter2, game 7",
                                    u"http://x/?t=hunter2");
    const MethodCallException shown = secrets.Hide(error);
    EXPECT_EQ(shown.GetErrorCode(), 400);
    EXPECT_EQ(shown.Exception::GetMessage(), String(u"token ********, password ********, game 7"));
    EXPECT_EQ(shown.GetUrl(), String(u"http://x/?t=********"));
}

TEST(SecretTexts, AListenerIdInItsTextFormAndAsTheDigitsOfItsObject)
{
    SecretTexts secrets;
    secrets.AddListenerId(Uuid(String(u"12-00112233445566778899aabbccddeeff")));
    // A default Uuid must not make anything else in the text disappear.
    secrets.AddListenerId(Uuid());
    // The digits match in either letter case. The text form goes with its shard, while in the
    // object form only the digits go: a bare 12 is no secret.
    EXPECT_EQ(secrets.Hide(String(u"listener 12-00112233445566778899AABBCCDDEEFF, "
                                  u"{ \"Shard\" : 12 , \"Id\" : \"00112233445566778899aabbccddeeff\" }, shard 12")),
              String(u"listener ********, { \"Shard\" : 12 , \"Id\" : \"********\" }, shard 12"));
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
