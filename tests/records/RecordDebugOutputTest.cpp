#include "json/JsonObject.h"
#include "platform/DebugOutputCapture.h"
#include "records/EventPayload.h"
#include "support/ByteWriter.h"
#include "tests/records/RecordCase.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

// Records carry tokens, passwords and secrets: nothing that a record or the event decoder does,
// failures included, writes any of it to the debug output (or anything else).
TEST(RecordDebugOutput, NoRecordOperationWritesToTheDebugOutput)
{
    const Os::DebugOutputCapture capture;
    for (const RecordCase& c : AllRecordCases()) {
        const RecordProbe& probe = *c.probe;
        const std::unique_ptr<JsonObjectSerializable> sample = probe.MakeSample(11);
        const std::unique_ptr<JsonObject> object(sample->ToJsonObject());
        probe.FromObject(object.get());
        probe.Copy(*sample);
        probe.Clone(*sample);
        sample->ToTypedString();
        const std::vector<uint8_t> bytes = probe.Encode(*sample);
        for (const std::size_t length : {bytes.size(), bytes.size() / 2}) {
            const std::vector<uint8_t> payload(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
            uint32_t offset = 0;
            DeserializeExact(*probe.MakeDefault(), payload, offset);
            JsonObject* out = nullptr;
            offset = 0;
            ParseEventPayload(out, String(c.type.c_str()), payload.data(), static_cast<uint32_t>(payload.size()), offset);
            delete out;
        }
        probe.Reset(*sample);
    }
    EXPECT_EQ(capture.Text(), "");
}
