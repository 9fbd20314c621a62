#include "base/TextConversion.h"
#include "json/BlockAllocator.h"
#include "json/JsonMember.h"
#include "json/JsonParser.h"
#include "tests/json/JsonValueTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;

namespace {

struct Parsed {
    std::unique_ptr<JsonMember> root;
    std::string error;
    std::ptrdiff_t position = -1;
};

// Parses a heap copy of exactly the text and its NUL, so that reading past the text trips the
// address sanitizer.
Parsed ParseText(const std::string& text)
{
    const auto buffer = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
    BlockAllocator allocator(1024);
    char* errorPosition = nullptr;
    const char* errorText = nullptr;
    int32_t errorLine = 0;
    Parsed parsed;
    if (const JsonNode* root = JsonParse(buffer.get(), errorPosition, errorText, errorLine, allocator)) {
        parsed.root.reset(JsonNodeToMember(root));
    }
    if (errorText != nullptr) {
        parsed.error = errorText;
        parsed.position = errorPosition - buffer.get();
    }
    return parsed;
}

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

        const Parsed parsed = ParseText(text);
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
        const Parsed again = ParseText(WideToUtf8(written.CStr()).Get());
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
