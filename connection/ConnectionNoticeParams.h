#pragma once

#include "base/String.h"
#include "json/JsonObjectSerializable.h"

namespace NexluminaBootStrapper {

class JsonObject;

// The params object of a notice of the connection's own: a text form and no object form.
class ConnectionNoticeParams : public JsonObjectSerializable {
public:
    JsonObject* ToJsonObject() const override { return nullptr; }
};

// One sign-in or sign-out, as the overlay page reports it; the ids are Uuid texts.
class LoginChangeParams final : public ConnectionNoticeParams {
public:
    // A sign-out: not signed in, every text empty.
    LoginChangeParams() = default;
    LoginChangeParams(bool loggedIn, const String& userId, const String& userSessionId, const String& authToken,
                      const String& email, const String& gamerName, bool isGameAdmin);

    String GetTypeName() const override { return String(u"LoginChangeParams"); }
    // {"LoggedIn":false,"UserId":"...",...,"IsGameAdmin":false}, the members in field order.
    String ToJsonString() const override;

    bool LoggedIn = false;
    String UserId;
    String UserSessionId;
    String AuthToken;
    String Email;
    String GamerName;
    bool IsGameAdmin = false;
};

// The connection holds a newly registered events listener.
class EventListenerRegisteredParams final : public ConnectionNoticeParams {
public:
    String GetTypeName() const override { return String(u"EventListenerRegisteredParams"); }
    String ToJsonString() const override { return String(u"{}"); }
};

// The game session that the connection serves is gone.
class ServedGameSessionDeletedParams final : public ConnectionNoticeParams {
public:
    String GetTypeName() const override { return String(u"ServedGameSessionDeletedParams"); }
    String ToJsonString() const override { return String(u"{}"); }
};

} // namespace NexluminaBootStrapper
