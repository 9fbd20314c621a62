// libFuzzer target: the event decoder over all its names. The first byte picks the name: one of
// the table's, in its own case or in upper case, or (for the remaining values) a name read from
// the input the way the events-server client reads it. The rest is the event's record (long ones
// too, see FuzzText), read from a block of exactly its size. The offset must stay within the
// payload, an unknown name must read nothing, and the same bytes must decode the same way again.
#include "base/String.h"
#include "json/JsonObject.h"
#include "records/EventPayload.h"
#include "tests/records/fuzz/FuzzCheck.h"
#include "tests/support/FuzzText.h"
#include "tests/support/SlowestFuzzInput.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>

using namespace NexluminaBootStrapper;
using NexluminaBootStrapper::Testing::Check;

namespace {

struct Decoded {
    bool result;
    std::unique_ptr<JsonObject> out;
    uint32_t offset;
};

Decoded Decode(const String& name, const uint8_t* payload, uint32_t size, uint32_t offset)
{
    JsonObject* out = nullptr;
    const bool result = ParseEventPayload(out, name, payload, size, offset);
    return {result, std::unique_ptr<JsonObject>(out), offset};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::SlowestFuzzInput timing(size);
    if (size == 0) {
        return 0;
    }
    const Testing::FuzzText input(data + 1, size - 1);
    const auto length = static_cast<uint32_t>(input.Size());
    const auto* payload = reinterpret_cast<const uint8_t*>(input.Data());

    const std::size_t names = EventNames().size();
    const std::size_t pick = data[0] % (2 * names + 1);
    String name;
    uint32_t start = 0;
    if (pick < 2 * names) {
        const char16_t* text = EventNames()[pick % names].name;
        std::u16string units(text);
        if (pick >= names) {
            std::transform(units.begin(), units.end(), units.begin(), [](char16_t unit) {
                return unit < 128 ? static_cast<char16_t>(std::toupper(unit)) : unit;
            });
        }
        name = String(units.c_str());
    } else {
        const std::string bytes(payload, payload + length);
        const uint32_t nameLength = length == 0 ? 0 : payload[0];
        if (length == 0 || nameLength + 1 > length) {
            return 0;
        }
        name = String(bytes.substr(1, nameLength).c_str());
        start = nameLength + 1;
    }

    const Decoded first = Decode(name, payload, length, start);
    Check(first.offset >= start && first.offset <= length, "the offset left the payload");
    Check(!first.result || pick < 2 * names || first.out == nullptr, "an unknown name gave an object");
    Check(first.out == nullptr || first.result, "a failed decode gave an object");
    if (first.out == nullptr && first.result) {
        Check(first.offset == start, "an unknown name read bytes");
    }
    const Decoded again = Decode(name, payload, length, start);
    Check(again.result == first.result && again.offset == first.offset, "the same bytes decoded apart");
    if (first.out != nullptr) {
        Check(again.out->ToJsonString() == first.out->ToJsonString(), "the same bytes gave other JSON");
    }
    return 0;
}
