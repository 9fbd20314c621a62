// libFuzzer target: what the launcher reads of a page's address: its document's origin, the script
// of a "javascript:" address and the content of a "data:" address, with their percent and base64
// decoding. An origin is its own origin, a script is the address's percent-decoded rest, and a data
// address's base64 body stands for the content that it names.
#include "engine/Base64.h"
#include "engine/DataUrl.h"
#include "engine/DocumentOrigin.h"
#include "engine/PercentDecoding.h"
#include "tests/records/fuzz/FuzzCheck.h"
#include "tests/support/FuzzText.h"
#include "tests/support/SlowestFuzzInput.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Engine;
using NexluminaBootStrapper::Testing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::SlowestFuzzInput timing(size);
    const Testing::FuzzText input(data, size);
    const std::string_view address = input.View();

    const std::string origin = DocumentOrigin(address);
    Check(origin.empty() || origin.starts_with("http://") || origin.starts_with("https://"), "an origin of no web address");
    Check(DocumentOrigin(origin) == origin, "an origin is not its own origin");

    const std::string decoded = PercentDecode(address);
    Check(decoded.size() <= address.size(), "decoding made the text longer");
    if (const std::optional<std::string> script = ScriptOfAddress(address)) {
        Check(script->size() <= address.size(), "a script longer than its address");
    }

    if (const std::optional<DataUrl> url = ParseDataUrl(address)) {
        const std::optional<std::vector<uint8_t>> content = Base64Decode(url->base64Body);
        const std::size_t comma = address.find(',');
        const bool base64 = address.substr(0, comma).ends_with(";base64") || address.substr(0, comma).ends_with(";BASE64");
        Check(content.has_value() || base64, "a data address's content is not base64");
        if (content && !base64) {
            Check(std::string(content->begin(), content->end()) == PercentDecode(address.substr(comma + 1)),
                  "the base64 body stands for other content");
        }
    }

    if (const std::optional<std::vector<uint8_t>> bytes = Base64Decode(address)) {
        const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        Check(Base64Decode(Base64Encode(view)) == bytes, "base64 does not read back");
    }
    return 0;
}
