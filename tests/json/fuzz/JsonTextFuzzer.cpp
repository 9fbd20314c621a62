// libFuzzer target: the JSON text parser. Every input is parsed from an exactly sized copy, into
// nodes and into an object, which must agree; what parses is written back, and the written text
// must parse to the same values.
#include "base/TextConversion.h"
#include "tests/json/JsonTestSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace NexluminaBootStrapper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::ParsedText parsed = Testing::ParseCopy(reinterpret_cast<const char*>(data), size);
    if (!parsed.error.empty() && (parsed.position < 0 || static_cast<std::size_t>(parsed.position) > size)) {
        std::fprintf(stderr, "error position %td outside the text\n", parsed.position);
        std::abort();
    }
    std::string disagreement;
    if (!Testing::SameParse(parsed, Testing::ParseObjectCopy(reinterpret_cast<const char*>(data), size), disagreement)) {
        std::fprintf(stderr, "the node tree and the object disagree:%s\n", disagreement.c_str());
        std::abort();
    }
    if (parsed.root == nullptr) {
        return 0;
    }
    const WideToUtf8 written(parsed.root->GetValue().ToJsonText().CStr());
    const Testing::ParsedText again = Testing::ParseCopy(written.Get(), std::strlen(written.Get()));
    std::string where;
    if (again.root == nullptr || !Testing::SameJsonValue(parsed.root->GetValue(), again.root->GetValue(), where)) {
        std::fprintf(stderr, "the written text does not read back:%s\n%s\n", where.c_str(), written.Get());
        std::abort();
    }
    return 0;
}
