// libFuzzer target: the masking of log lines. The text is masked whole and as a page's text is
// logged, with secrets held; a start of it is masked as a start. What the secrets' masking settles
// of a start is the start of what it shows of the whole text; a line holds no held secret, is the
// start of the masked text where the text holds no address, and is the same of the text's UTF-8
// and UTF-16 forms.
#include "base/HideQueryValues.h"
#include "base/LoggedPageText.h"
#include "platform/HeldSecrets.h"
#include "platform/SecretValues.h"
#include "tests/records/fuzz/FuzzCheck.h"
#include "tests/support/FuzzText.h"
#include "tests/support/SlowestFuzzInput.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace NexluminaBootStrapper;
using NexluminaBootStrapper::Testing::Check;

namespace {

const std::vector<std::string> secrets = {"3-9f8e7d6c5b4a39281706f5e4d3c2b1a0f9", "p@ss w\xC3\xB6rd/\"1\"", "ab%c"};

// Only ASCII converts to UTF-16 unit by unit (and is cut alike in either form).
bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != 0; });
}

bool HasAddress(std::string_view text)
{
    return text.find("://") != std::string_view::npos || text.find(":\\/\\/") != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::SlowestFuzzInput timing(size);
    static Os::HeldSecret* const held = [] {
        auto* secret = new Os::HeldSecret;
        secret->Hold(secrets);
        return secret;
    }();
    static_cast<void>(held);
    static const Os::SecretValues values = [] {
        Os::SecretValues made;
        for (const std::string& secret : secrets) {
            made.Add(secret);
        }
        return made;
    }();

    // Each text is masked several times over: a quarter of the usual length shows a square cost as
    // well, since every item of it takes a few bytes at most.
    const Testing::FuzzText input(data, size, std::size_t(256) << 10);
    const std::string_view text = input.View();
    const std::string whole = values.Hide(text);
    const Os::MaskedText queries = MaskQueryValues(text, Os::TextExtent::Whole);
    Check(queries.Settled() == queries.Shown(), "a whole text is not settled");

    // A start of the text, cut where the input's first byte says.
    const std::string_view start = text.substr(0, size > 0 ? data[0] * text.size() / 255 : 0);
    const Os::MaskedText secretsMasked = values.Mask(start, Os::TextExtent::Start);
    Check(std::string_view(whole).starts_with(secretsMasked.Settled()),
          "the settled secrets of a start are not those of the whole text");
    const Os::MaskedText queriesMasked = MaskQueryValues(start, Os::TextExtent::Start);
    Check(std::string_view(queriesMasked.Shown()).starts_with(queriesMasked.Settled()), "settled beyond the text");

    const std::string line = LoggedPageText(text);
    Check(line.size() <= kLoggedPageTextBytes, "the line is too long");
    Check(Os::HideHeldSecrets(line) == line, "the line holds a held secret");
    if (!HasAddress(text)) {
        Check(std::string_view(whole).starts_with(line), "the line is not the start of the masked text");
    }
    if (IsAscii(text)) {
        const std::u16string wide(text.begin(), text.end());
        Check(LoggedPageText(wide) == line, "the UTF-16 form gives another line");
    }
    return 0;
}
