#pragma once

#include "base/String.h"
#include "json/Uuid.h"

#include <functional>

namespace NexluminaBootStrapper {

// The launcher's built-in values. Each has a default and can be overridden by an environment
// variable:
//   NX_WEB_SERVICE_URL   the web service's base URL                  http://127.0.0.1:18470/
//   NX_ANALYTICS_URL     the analytics service's base URL            http://127.0.0.1:18470/Analytics/
//   NX_OVERLAY_URL       the overlay site, its path ending in "/Overlay/Overlay/"
//                                                                     http://127.0.0.1:18470/Overlay/Overlay/
//   NX_CLIENT_KEY        the client key, a Uuid's text form
//   NX_GAME_ID           the game's identifier, a Uuid's text form
//   NX_RSA_MODULUS       the platform's RSA public modulus, hexadecimal
//   NX_RSA_EXPONENT      its public exponent, hexadecimal             010001
//   NX_SAVED_LOGIN_KEY   the saved-login AES-256 key then its IV, 96 hexadecimal digits
// The addresses default to the local stand-in platform on port 18470; the stand-in normally
// listens on a port of its own choosing, so whoever starts it sets the three URL variables. An
// empty variable counts as unset. A malformed value is refused with a debug line that names the
// variable (never the value) and the default stays.
class Settings {
public:
    // The value of an environment variable, or null when it is not set.
    using Lookup = std::function<const char*(const char* variable)>;

    explicit Settings(const Lookup& lookup);
    // The process's settings, read from the environment on first use.
    static const Settings& Instance();

    // Absolute http:// or https:// URLs ending in "/".
    const String& GetWebServiceUrl() const { return webServiceUrl_; }
    const String& GetAnalyticsUrl() const { return analyticsUrl_; }
    const String& GetOverlayUrl() const { return overlayUrl_; }
    const Uuid& GetClientKey() const { return clientKey_; }
    const Uuid& GetGameId() const { return gameId_; }
    const String& GetRsaModulus() const { return rsaModulus_; }
    const String& GetRsaExponent() const { return rsaExponent_; }
    // A secret: never to be logged.
    const String& GetSavedLoginKey() const { return savedLoginKey_; }

private:
    String webServiceUrl_;
    String analyticsUrl_;
    String overlayUrl_;
    Uuid clientKey_;
    Uuid gameId_;
    String rsaModulus_;
    String rsaExponent_;
    String savedLoginKey_;
};

} // namespace NexluminaBootStrapper
