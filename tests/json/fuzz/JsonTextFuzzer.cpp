// libFuzzer target: the JSON text parser. The text of every input (long ones too, see FuzzText) is
// parsed from an exactly sized copy, into nodes and into an object, which must agree; what parses is
// written back, and the written text must parse to the same values.
#include "base/TextConversion.h"
#include "json/JsonTokenizer.h"
#include "tests/json/JsonTestSupport.h"
#include "tests/support/FuzzText.h"
#include "tests/support/SlowestFuzzInput.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace NexluminaBootStrapper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, std::size_t inputSize)
{
    const Testing::SlowestFuzzInput timing(inputSize);
    const Testing::FuzzText text(input, inputSize);
    const char* const data = text.Data();
    const std::size_t size = text.Size();
    const Testing::ParsedText parsed = Testing::ParseCopy(data, size);
    if (!parsed.error.empty() && (parsed.position < 0 || static_cast<std::size_t>(parsed.position) > size)) {
        std::fprintf(stderr, "error position %td outside the text\n", parsed.position);
        std::abort();
    }
    // The bound on a parse's memory counts what each builder takes, so the two may reach it at
    // different places of a text packed with values.
    const Testing::ParsedText object = Testing::ParseObjectCopy(data, size);
    const bool dense = parsed.error == JsonTooDense || object.error == JsonTooDense;
    std::string disagreement;
    if (!dense && !Testing::SameParse(parsed, object, disagreement)) {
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
