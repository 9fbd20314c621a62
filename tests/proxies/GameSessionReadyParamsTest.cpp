#include "json/JsonObject.h"
#include "proxies/GameSessionReadyParams.h"
#include "tests/support/Printers.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace NexluminaBootStrapper {
namespace {

template <class Params>
void CheckParams(const char16_t* typeName)
{
    SCOPED_TRACE(std::string(typeName, typeName + std::char_traits<char16_t>::length(typeName)));
    auto session = std::make_unique<GameSession>();
    session->IP = String(u"10.0.0.1");
    session->Port = 7777;
    const Params params(*session);
    const std::u16string sessionText = Text(session->ToJsonString());
    session.reset();

    EXPECT_EQ(Text(params.GetTypeName()), typeName);
    EXPECT_EQ(params.ToJsonObject(), nullptr);
    EXPECT_EQ(Text(params.ToJsonString()), u"{\"TargetGameSession\":" + sessionText + u"}")
        << "a copy of the session, kept after the session is gone";
    EXPECT_EQ(Text(params.ToTypedString()), std::u16string(typeName) + u"|" + Text(params.ToJsonString()));

    const Params reset;
    EXPECT_EQ(Text(reset.ToJsonString()), u"{\"TargetGameSession\":" + Text(GameSession().ToJsonString()) + u"}");
}

TEST(GameSessionReadyParams, HoldACopyOfTheReadySessionUnderTheirOwnTypeName)
{
    CheckParams<RejoinedGameSessionReadyParams>(u"RejoinedGameSessionReadyParams");
    CheckParams<InvitedGameSessionReadyParams>(u"InvitedGameSessionReadyParams");
    CheckParams<PartyGameSessionReadyParams>(u"PartyGameSessionReadyParams");
}

} // namespace
} // namespace NexluminaBootStrapper
