#include "base/TextConversion.h"
#include "tests/json/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

using namespace NexluminaBootStrapper;

namespace {

struct Counts {
    int files = 0;
    int parsed = 0;
    int roundTrips = 0;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

TEST(JsonCorpus, EveryCaseParsesSafelyAndAcceptedOnesRoundTrip)
{
    std::map<char, Counts> counts;
    for (const auto& entry : std::filesystem::directory_iterator(NX_JSON_CORPUS_DIR)) {
        const std::string name = entry.path().filename().string();
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        Counts& count = counts[name[0]];
        ++count.files;

        const Testing::ParsedText parsed = Testing::ParseCopy(text);
        std::string disagreement;
        EXPECT_TRUE(Testing::SameParse(parsed, Testing::ParseObjectCopy(text), disagreement)) << name << disagreement;
        const bool mustAccept = name[0] == 'y' || name[0] == 't';
        const bool containerRoot = !text.empty() && (text[0] == '{' || text[0] == '[');
        if (mustAccept && containerRoot) {
            EXPECT_NE(parsed.root, nullptr) << name << ": " << parsed.error << " at " << parsed.position;
        }
        // The grammar takes no blank before the root.
        if (mustAccept && !text.empty() && IsBlank(text[0])) {
            EXPECT_EQ(parsed.error, "Unexpected character") << name;
            EXPECT_EQ(parsed.position, 0) << name;
        }
        if (parsed.root == nullptr) {
            continue;
        }
        ++count.parsed;
        const String written = parsed.root->GetValue().ToJsonText();
        const Testing::ParsedText again = Testing::ParseCopy(WideToUtf8(written.CStr()).Get());
        ASSERT_NE(again.root, nullptr) << name << ": the written text does not parse: " << again.error;
        std::string where;
        const bool same = Testing::SameJsonValue(parsed.root->GetValue(), again.root->GetValue(), where);
        EXPECT_TRUE(same) << name << ":" << where;
        count.roundTrips += same ? 1 : 0;
    }
    EXPECT_GE(counts['y'].files + counts['n'].files + counts['i'].files, 318);
    for (const auto& [kind, count] : counts) {
        std::cout << kind << "_ files: " << count.files << ", parsed: " << count.parsed
                  << ", round trips: " << count.roundTrips << "\n";
    }
}
