#include "connection/ConnectionNoticeParams.h"

#include "json/JsonText.h"

namespace NexluminaBootStrapper {

LoginChangeParams::LoginChangeParams(bool loggedIn, const String& userId, const String& userSessionId,
                                     const String& authToken, const String& email, const String& gamerName,
                                     bool isGameAdmin)
    : LoggedIn(loggedIn), UserId(userId), UserSessionId(userSessionId), AuthToken(authToken), Email(email),
      GamerName(gamerName), IsGameAdmin(isGameAdmin)
{
}

String LoginChangeParams::ToJsonString() const
{
    return String(u"{\"LoggedIn\":") + JsonText(LoggedIn) + u",\"UserId\":" + JsonQuote(UserId) +
           u",\"UserSessionId\":" + JsonQuote(UserSessionId) + u",\"AuthToken\":" + JsonQuote(AuthToken) +
           u",\"Email\":" + JsonQuote(Email) + u",\"GamerName\":" + JsonQuote(GamerName) + u",\"IsGameAdmin\":" +
           JsonText(IsGameAdmin) + u"}";
}

} // namespace NexluminaBootStrapper
