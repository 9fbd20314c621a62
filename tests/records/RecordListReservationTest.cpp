#include "records/AccessKeyRecords.h"
#include "records/GameRoleRecords.h"
#include "support/ByteWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

// A count of 65535 elements read into a list, followed by what the given bytes hold: the list is
// refused, and it never reserved room for more elements than those bytes could hold.
template <class Record, class List>
void ExpectReservationClamped(const ByteWriter& before, List Record::*list, std::size_t after, uint32_t mostElements)
{
    SCOPED_TRACE(after);
    ByteWriter payload = before;
    payload.U16(0xFFFF).Raw(std::string(after, '\0'));
    Record record;
    uint32_t offset = 0;
    EXPECT_FALSE(DeserializeExact(record, payload.Get(), offset));
    EXPECT_LE((record.*list).Capacity(), mostElements);
}

} // namespace

TEST(RecordListReservation, IsClampedToWhatTheRestOfThePayloadHolds)
{
    // Texts take at least their 2-byte count.
    ExpectReservationClamped(ByteWriter().Raw(std::string(18, '\0')), &AccessKeyGridModel::GameACEs, 0, 0);
    ExpectReservationClamped(ByteWriter().Raw(std::string(18, '\0')), &AccessKeyGridModel::GameACEs, 9, 4);
    // A game permission takes at least its six 2-byte counts.
    ExpectReservationClamped(ByteWriter().Raw(std::string(18, '\0')), &GameRoleModel::Permissions, 25, 2);
    ExpectReservationClamped(ByteWriter().Raw(std::string(18, '\0')), &GameRoleModel::Permissions, 11, 0);
}
