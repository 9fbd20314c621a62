// libFuzzer target: a page's call arguments, from the JSON text of their array as the page sends
// it, read by position as a native function reads them, past the last one too. An argument list
// that is read writes back as a text that reads as the same list.
#include "base/TextConversion.h"
#include "connection/NativeCallArguments.h"
#include "json/JsonMemberList.h"
#include "json/JsonValue.h"
#include "platform/DebugOutput.h"
#include "tests/records/fuzz/FuzzCheck.h"
#include "tests/support/FuzzText.h"
#include "tests/support/SlowestFuzzInput.h"
#include "webui/PageCallArguments.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

using namespace NexluminaBootStrapper;
using NexluminaBootStrapper::Testing::Check;

namespace {

// The JSON text of the list as an array, in UTF-8 (pairs combined, any lone surrogate replaced).
std::string ArrayText(const JsonMemberList& list)
{
    JsonValue array;
    array.SetArray(new JsonMemberList(list));
    return WideToAnsi(array.ToJsonText().CStr()).Get();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::SlowestFuzzInput timing(size);
    // The readers' log lines would only slow the run down.
    static const bool quiet = (Os::SetDebugOutputSink([](std::string_view) {}), true);
    static_cast<void>(quiet);
    // The arguments are parsed, copied and written twice over: half the usual length keeps the
    // slowest within the time limit, with arguments enough for a square cost to show.
    const Testing::FuzzText input(data, size, std::size_t(512) << 10);
    const std::string text(input.View());
    const std::unique_ptr<JsonMemberList> list = PageCallArguments(String(text.c_str()));
    const NativeCallArguments arguments(list.get(), "f");
    Check(arguments.Count() == (list ? list->Count() : 0), "the reader counts another list");
    Check(arguments.Require(arguments.Count()) && !arguments.Require(arguments.Count() + 1), "a count is refused");
    for (uint32_t index = 0; index <= std::min<uint32_t>(arguments.Count(), 64); ++index) {
        static_cast<void>(arguments.GetBool(index));
        const String argument = arguments.GetText(index);
        Check(index < arguments.Count() || argument.IsEmpty(), "a missing argument reads as a text");
    }
    if (list) {
        const std::string written = ArrayText(*list);
        const std::unique_ptr<JsonMemberList> again = PageCallArguments(String(written.c_str()));
        Check(again && ArrayText(*again) == written, "the written arguments do not read back");
    }
    return 0;
}
