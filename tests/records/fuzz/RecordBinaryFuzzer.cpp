// libFuzzer target: Deserialize of records that nest records, lists and JSON objects. The first
// byte picks the record class, the rest is its payload (long ones too, see FuzzText), read from a
// block of exactly its size. The offset must stay within the payload, and what was read must
// survive the JSON form and copying.
#include "json/JsonObject.h"
#include "records/AvailableSessionRecords.h"
#include "records/GameSessionRecords.h"
#include "records/InfluenceRecords.h"
#include "records/PlatformAndVersionRecords.h"
#include "records/UserRoleAssignmentRecords.h"
#include "records/UserSessionRecords.h"
#include "tests/records/fuzz/FuzzCheck.h"
#include "tests/support/FuzzText.h"
#include "tests/support/SlowestFuzzInput.h"

#include <cstdint>
#include <memory>

using namespace NexluminaBootStrapper;
using NexluminaBootStrapper::Testing::Check;

namespace {

template <class Record>
void Read(const uint8_t* data, std::size_t size)
{
    const auto payload = std::make_unique<uint8_t[]>(size);
    std::copy(data, data + size, payload.get());
    Record record;
    uint32_t offset = 0;
    const bool read = record.Deserialize(payload.get(), static_cast<uint32_t>(size), offset);
    Check(offset <= size, "the offset went past the payload");
    if (!read) {
        return;
    }
    const String json = record.ToJsonString();
    const std::unique_ptr<JsonObject> object(record.ToJsonObject());
    Check(Record(object.get()).ToJsonString() == json, "the JSON form does not read back");
    Check(Record(record).ToJsonString() == json, "a copy differs");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::SlowestFuzzInput timing(size);
    if (size == 0) {
        return 0;
    }
    const Testing::FuzzText bytes(data + 1, size - 1);
    const auto* payload = reinterpret_cast<const uint8_t*>(bytes.Data());
    const std::size_t length = bytes.Size();
    switch (data[0] % 9) {
    case 0: Read<GameSessionUsersData>(payload, length); break;
    case 1: Read<AvailableSessionData>(payload, length); break;
    case 2: Read<AvailableUserRequestData>(payload, length); break;
    case 3: Read<GameVersionData>(payload, length); break;
    case 4: Read<GameVersionModel>(payload, length); break;
    case 5: Read<UserManagementModel>(payload, length); break;
    case 6: Read<UserSessionInfo>(payload, length); break;
    case 7: Read<InfluenceLoggedInResponse>(payload, length); break;
    default: Read<GameSession>(payload, length); break;
    }
    return 0;
}
