// libFuzzer target: the JSON text parser. Every input is parsed from an exactly sized copy; what
// parses is written back, and the written text must parse to the same values.
#include "base/TextConversion.h"
#include "json/BlockAllocator.h"
#include "json/JsonMember.h"
#include "json/JsonParser.h"
#include "tests/json/JsonValueTree.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace NexluminaBootStrapper;

namespace {

std::unique_ptr<JsonMember> ParseCopy(const char* text, std::size_t size)
{
    const auto buffer = std::make_unique<char[]>(size + 1);
    std::memcpy(buffer.get(), text, size);
    buffer[size] = '\0';
    BlockAllocator allocator(1024);
    char* errorPosition = nullptr;
    const char* errorText = nullptr;
    int32_t errorLine = 0;
    const JsonNode* root = JsonParse(buffer.get(), errorPosition, errorText, errorLine, allocator);
    if (errorText != nullptr && (errorPosition < buffer.get() || errorPosition > buffer.get() + size)) {
        std::fprintf(stderr, "error position outside the text\n");
        std::abort();
    }
    return std::unique_ptr<JsonMember>(root == nullptr ? nullptr : JsonNodeToMember(root));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::unique_ptr<JsonMember> parsed = ParseCopy(reinterpret_cast<const char*>(data), size);
    if (parsed == nullptr) {
        return 0;
    }
    const WideToUtf8 written(parsed->GetValue().ToJsonText().CStr());
    const std::unique_ptr<JsonMember> again = ParseCopy(written.Get(), std::strlen(written.Get()));
    std::string where;
    if (again == nullptr || !Testing::SameJsonValue(parsed->GetValue(), again->GetValue(), where)) {
        std::fprintf(stderr, "the written text does not read back:%s\n%s\n", where.c_str(), written.Get());
        std::abort();
    }
    return 0;
}
