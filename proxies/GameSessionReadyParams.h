#pragma once

#include "base/String.h"
#include "json/JsonObjectSerializable.h"
#include "records/GameSessionRecords.h"

namespace NexluminaBootStrapper {

class JsonObject;

// The params object of a ready notice of GameSessions: a copy of the game session that has
// become ready to join, destroyed with the object. Notice gives the class's type name.
template <class Notice>
class GameSessionReadyParams final : public JsonObjectSerializable {
public:
    // A session in its reset state.
    GameSessionReadyParams() = default;
    explicit GameSessionReadyParams(const GameSession& session) : TargetGameSession(session) {}
    GameSessionReadyParams(const GameSessionReadyParams&) = delete;
    GameSessionReadyParams& operator=(const GameSessionReadyParams&) = delete;

    String GetTypeName() const override { return String(Notice::TypeName); }
    // None: a notice has only its text form.
    JsonObject* ToJsonObject() const override { return nullptr; }
    // {"TargetGameSession":<the session's JSON text>}, without blanks around the key.
    String ToJsonString() const override
    {
        return String(u"{\"TargetGameSession\":") + TargetGameSession.ToJsonString() + u"}";
    }

    GameSession TargetGameSession;
};

struct RejoinedGameSessionReadyNotice {
    static constexpr char16_t TypeName[] = u"RejoinedGameSessionReadyParams";
};
struct InvitedGameSessionReadyNotice {
    static constexpr char16_t TypeName[] = u"InvitedGameSessionReadyParams";
};
struct PartyGameSessionReadyNotice {
    static constexpr char16_t TypeName[] = u"PartyGameSessionReadyParams";
};

using RejoinedGameSessionReadyParams = GameSessionReadyParams<RejoinedGameSessionReadyNotice>;
using InvitedGameSessionReadyParams = GameSessionReadyParams<InvitedGameSessionReadyNotice>;
using PartyGameSessionReadyParams = GameSessionReadyParams<PartyGameSessionReadyNotice>;

} // namespace NexluminaBootStrapper
