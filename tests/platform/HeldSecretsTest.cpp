#include "platform/DebugOutputCapture.h"
#include "platform/HeldSecrets.h"
#include "platform/SecretValues.h"
#include "tests/support/SecretRuns.h"
#include "tests/support/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace NexluminaBootStrapper::Os {
namespace {

// Whoever writes a line may write a secret as it likes: each form reads "********", and the rest of
// the line stays as it is.
TEST(SecretValues, HideEverySecretInEveryFormItMayBeWrittenIn)
{
    const std::vector<std::string> secrets = {"5-00aa11bb", "p@ss wörd/\"1\"", "ÉtÉ"};
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"as it stands", "token 5-00aa11bb.", "token ********."},
        {"every occurrence, side by side", "5-00aa11bb5-00aa11bb x 5-00aa11bb", "**************** x ********"},
        {"any letter case", "5-00AA11BB 5-00Aa11bB P@SS WöRD/\"1\" été", "******** ******** ******** ********"},
        {"percent-encoded", "t=5%2D00aa11bb&p=p%40ss+w%C3%B6rd%2F%221%22", "t=********&p=********"},
        {"percent-encoded in part, in either case", "p@ss%20w%c3%b6rd/%221\"", "********"},
        {"JSON-escaped", R"({"p":"p@ss wörd\/\"1\"","t":"\u0035-00aa11bb","e":"\u00c9t\u00C9"})",
         R"({"p":"********","t":"********","e":"********"})"},
        {"a part of a secret is none", "5-00aa11b 5-00aa p@ss", "5-00aa11b 5-00aa p@ss"},
        {"nothing to hide", "plain \\u0035 %zz %2 \\x \\", "plain \\u0035 %zz %2 \\x \\"},
        {"", "", ""},
    };
    SecretValues values;
    for (const std::string& secret : secrets) {
        values.Add(secret);
    }
    values.Add("");
    for (const auto& c : cases) {
        EXPECT_EQ(values.Hide(c.text), c.shown) << c.name;
    }
}

// Secrets that overlap in the text, or one inside another, read as one.
TEST(SecretValues, SecretsThatOverlapReadAsOne)
{
    SecretValues values;
    values.Add("abcd");
    values.Add("cdef");
    values.Add("bc");
    EXPECT_EQ(values.Hide("x abcdef y bc z"), "x ******** y ******** z");
}

// Of a text's start, a secret that the rest of the text would complete may begin anywhere within
// its longest form (six characters a byte: "\u0061") of the end: only what comes before is settled,
// and a mark that begins there stands whole.
TEST(SecretValues, OfATextsStartOnlyWhatNoSecretCanReachIsSettled)
{
    SecretValues values;
    values.Add("abcd");
    const std::string x(40, 'x');
    const struct {
        const char* name;
        std::string start;
        std::string settled;
    } cases[] = {
        {"a copy cut at the end", x + "ab", x.substr(0, 42 + 1 - 24)},
        {"an escaped copy cut at the end", x + "\\u0061\\u00", x.substr(0, 50 + 1 - 24)},
        {"a copy before the end", "abcd" + x, "********" + x.substr(0, 44 + 1 - 24 - 4)},
        {"a copy across the settled part's end", "xxxxxabcd" + x.substr(0, 20), "xxxxx********"},
        {"nothing but the end", "ab", ""},
    };
    for (const auto& c : cases) {
        const MaskedText start = values.Mask(c.start, TextExtent::Start);
        EXPECT_EQ(start.Settled(), c.settled) << c.name;
        EXPECT_EQ(start.Shown(), values.Hide(c.start)) << c.name;
        EXPECT_EQ(values.Mask(c.start, TextExtent::Whole).Settled(), values.Hide(c.start)) << c.name;
    }
    EXPECT_EQ(SecretValues().Mask("ab", TextExtent::Start).Settled(), "ab") << "no secret to complete";
}

// Each secret costs one reading of the text per form, whatever the text: a text that almost holds
// the secrets everywhere, and holds one of them 40,000 times, is read as quickly as any other.
TEST(SecretValues, TheCostGrowsWithTheTextsLengthTimesTheSecrets)
{
    SecretValues values;
    for (const char* secret : {"aaaaaaaaaaaaaaab", "aaaaaaab", "a%aaaab", "a\\aab"}) {
        values.Add(secret);
    }
    std::string text = "%25 \\\\ ";
    std::string shown = text;
    for (int i = 0; i < 40000; ++i) {
        text += "aaaaaaaaaaaaaaa aaaaaaab ";
        shown += "aaaaaaaaaaaaaaa ******** ";
    }
    const double start = Testing::CallingThreadCpuSeconds();
    EXPECT_EQ(values.Hide(text), shown);
    // A sanitized Debug build takes a second and a half; scans of the rest of the text for each
    // secret found would take hours.
    EXPECT_LT(Testing::CallingThreadCpuSeconds() - start, 20.0) << "CPU seconds";
}

// What the process holds is hidden in every line of the debug output, whoever wrote it, until it is
// replaced or its holder ends.
TEST(HeldSecret, WhatIsHeldIsHiddenInTheDebugOutputUntilItIsReplaced)
{
    const DebugOutputCapture capture;
    auto token = std::make_unique<HeldSecret>();
    HeldSecret password;
    token->Hold({"3-0123abcd", "0123abcd"});
    password.Hold({"hunter2"});
    WriteDebugOutput("token 3-0123ABCD, its digits 0123abcd, \"hunter%32\"\r\n");
    token->Hold({"4-4567"});
    WriteDebugOutput("old 3-0123abcd, new 4-4567, hunter2\r\n");
    token.reset();
    password.Hold({});
    WriteDebugOutput("4-4567 hunter2\r\n");
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"token ********, its digits ********, \"********\"",
                                                         "old 3-0123abcd, new ********, ********",
                                                         "4-4567 hunter2"}));
}

// Threads write lines while another holds and forgets secrets of its own: what stays held is
// hidden in every line.
TEST(HeldSecret, LinesOfThreadsHideWhatIsHeldWhileOtherSecretsComeAndGo)
{
    const DebugOutputCapture capture;
    HeldSecret token;
    token.Hold({"3-0123abcd"});
    constexpr int linesEach = 2000;
    std::thread changes([] {
        for (int i = 0; i < linesEach; ++i) {
            HeldSecret other;
            other.Hold({"other-" + std::to_string(i)});
        }
    });
    std::thread writer([] {
        for (int i = 0; i < linesEach; ++i) {
            WriteDebugOutput("a 3-0123ABCD\r\n");
        }
    });
    for (int i = 0; i < linesEach; ++i) {
        WriteDebugOutput("b 3-0123abcd\r\n");
    }
    writer.join();
    changes.join();
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u * linesEach);
    for (const std::string& line : lines) {
        ASSERT_TRUE(line == "a ********" || line == "b ********") << line;
    }
}

// A line quotes the start of a text that holds a held secret many times, after leads of every
// length: what it quotes shows no part of the secret, says when it left something out, and cuts
// no character in two.
TEST(HeldSecret, AQuotedStartShowsNoPartOfAHeldSecret)
{
    const std::string secret = "3-9f8e7d6c5b4a39281706f5e4d3c2b1a0f9";
    HeldSecret token;
    token.Hold({secret});
    for (const std::string& text : Testing::SecretAfterLeads(secret, "", 20)) {
        const std::string quoted = QuotedStart(text, 256);
        EXPECT_LT(Testing::LongestSecretRun(quoted, secret), 8u) << quoted;
        EXPECT_TRUE(quoted.ends_with("...")) << quoted;
        EXPECT_LE(quoted.size(), 256u + 3);
    }
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"nothing left out " + secret, "nothing left out ********"},
        {std::string(255, 'e') + "é", std::string(255, 'e') + "..."},
        {std::string(300, 'e'), std::string(256, 'e') + "..."},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuotedStart(c.text, 256), c.quoted);
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Os
