#include "tests/net/StandinFixture.h"

#include "base/TextConversion.h"
#include "tests/support/Units.h"

namespace NexluminaBootStrapper::Testing {

String Wide(const std::string& text)
{
    return String(text.c_str());
}

std::string Text(const Array<uint8_t>& bytes)
{
    // The length is passed along, so zero bytes are kept; Wide, going through c_str(), ends at the
    // first one.
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
}

Array<uint8_t> ByteArray(std::string_view text)
{
    Array<uint8_t> bytes;
    bytes.Insert(0, static_cast<uint32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
    return bytes;
}

void StandinTest::SetUpTestSuite()
{
    standin_ = std::make_unique<Standin::StandinProcess>();
}

void StandinTest::TearDownTestSuite()
{
    standin_.reset();
}

void StandinTest::SetUp()
{
    // The process outlives each test, so its state is reset before the keys are given.
    Standin().Post("reset", "{}");
    Standin().Post("keys", std::string(R"({"aesKey":")") + TestConnection::AesKeyHex + R"(","rsaModulus":")" +
                               TestConnection::RsaModulusHex + R"(","rsaPrivateExponent":")" +
                               TestConnection::RsaPrivateExponentHex + R"("})");
}

void StandinTest::QueueAnswers(std::string_view answers)
{
    // The answers are spliced in as JSON, unescaped: [1] becomes {"answers":[1]}.
    Standin().Post("webservice/answers", std::string(R"({"answers":)") + std::string(answers) + "}");
}

void StandinTest::AnswerAlways(std::string_view answer)
{
    Standin().Post("webservice/answers", std::string(R"({"webObject":"MiscServices","method":"GetCurrentTimeUtc",)") +
                                             R"("always":)" + std::string(answer) + "}");
}

void StandinTest::RunUntil(const std::function<bool()>& step)
{
    // Unqualified, the name would find this method instead of the free function.
    if (!Testing::RunUntil(connection_, clock_, PollStepSeconds, PollWaitSeconds, step)) {
        FAIL() << "not done within the real-time limit";
    }
}

} // namespace NexluminaBootStrapper::Testing
