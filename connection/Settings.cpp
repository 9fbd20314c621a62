#include "connection/Settings.h"

#include "base/DebugLog.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace NexluminaBootStrapper {
namespace {

enum class Form { Url, OverlayUrl, Uuid, Hex, KeyAndIv };

struct Setting {
    const char* variable;
    Form form;
    const char* builtIn;
};

enum Index {
    WebServiceUrl,
    AnalyticsUrl,
    OverlayUrl,
    ClientKey,
    GameId,
    RsaModulus,
    RsaExponent,
    SavedLoginKey,
    Count
};

// The built-in values. The RSA key is a 2048-bit test key whose private half the stand-in can be
// given; the saved-login key only has to stay the same for files to stay readable.
constexpr std::array<Setting, Count> table{{
    {"NX_WEB_SERVICE_URL", Form::Url, "http://127.0.0.1:18470/"},
    {"NX_ANALYTICS_URL", Form::Url, "http://127.0.0.1:18470/Analytics/"},
    {"NX_OVERLAY_URL", Form::OverlayUrl, "http://127.0.0.1:18470/Overlay/Overlay/"},
    {"NX_CLIENT_KEY", Form::Uuid, "0-2393d5b67a56b3a92634504518af907c"},
    {"NX_GAME_ID", Form::Uuid, "0-feea21bd71bd722de8546a0884f9d424"},
    {"NX_RSA_MODULUS", Form::Hex,
     "8DB60A2C06BEE3016E9496F3CAA9ACC9EB00099BC4F9043E1910F33AE352ECDECD8076FD787E106B0C1F54704FFB482C"
     "A133C913D85A24BE2EAAF8ED10D26E92AA35D7809C203793F93DBC959C0083E8C6D27EF247FE0ED2CA7C19A633868BA1"
     "3DAF7F86F2065AB7052032B348A6739E35C24E66C9A093D5F9FE3C113B4F1D3902E5806AA856BC35CAD11EBA281C9B8E"
     "0944CF6EBC46B994090A33EDFB662ABF9AE13DCF78B32E09227C934E596529896BDE895740B4974760ACE26556587C5D"
     "075E4E2F22BF929DE5797C4B73A8F5FDCED109925382B49E6F3E8C69F1689B27DBA23EC04503C83B0C844A73075A49A0"
     "A60061BEE5919B87FE3547AA72D88F83"},
    {"NX_RSA_EXPONENT", Form::Hex, "010001"},
    {"NX_SAVED_LOGIN_KEY", Form::KeyAndIv,
     "d247c36a4394870460f2783aa69e7699f4f3110f40a490e3811d674dfecb0349220961f8d70d6067ef58a3b25ad739cf"},
}};

constexpr std::string_view overlayPathEnd = "/Overlay/Overlay/";
constexpr std::size_t keyAndIvDigits = 96;

bool IsHexCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsHexText(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, IsHexCharacter);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    return text.size() >= prefix.size() && std::ranges::equal(text.substr(0, prefix.size()), prefix,
                                                              [&](char a, char b) { return lower(a) == lower(b); });
}

// The index where the URL's path begins (its "/" after the host), or npos when the text is no
// absolute http or https URL of printable characters.
std::size_t UrlPathStart(std::string_view text)
{
    if (!std::ranges::all_of(text, [](char c) { return c > ' ' && c < 0x7F; })) {
        return std::string_view::npos;
    }
    std::size_t host = 0;
    if (StartsWithNoCase(text, "http://")) {
        host = 7;
    } else if (StartsWithNoCase(text, "https://")) {
        host = 8;
    } else {
        return std::string_view::npos;
    }
    const std::size_t path = text.find('/', host);
    return path == host ? std::string_view::npos : path;
}

bool IsUuidText(std::string_view text)
{
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 3) {
        return false;
    }
    int shard = 0;
    for (const char c : text.substr(0, dash)) {
        if (c < '0' || c > '9') {
            return false;
        }
        shard = shard * 10 + (c - '0');
    }
    const std::string_view digits = text.substr(dash + 1);
    return shard <= 255 && digits.size() == 32 && IsHexText(digits);
}

// Why the text is not of the form, or null when it is.
const char* Refusal(Form form, std::string_view text)
{
    switch (form) {
    case Form::Url: {
        const std::size_t path = UrlPathStart(text);
        return path != std::string_view::npos && text.ends_with('/')
                   ? nullptr
                   : "not an absolute http:// or https:// URL ending in \"/\"";
    }
    case Form::OverlayUrl: {
        const std::size_t path = UrlPathStart(text);
        return path != std::string_view::npos && text.substr(path).ends_with(overlayPathEnd)
                   ? nullptr
                   : "not an absolute http:// or https:// URL whose path ends in \"/Overlay/Overlay/\"";
    }
    case Form::Uuid:
        return IsUuidText(text) ? nullptr : "not the text form of a Uuid: a shard number, \"-\", 32 hexadecimal digits";
    case Form::Hex:
        return IsHexText(text) ? nullptr : "not a hexadecimal number";
    case Form::KeyAndIv:
        return text.size() == keyAndIvDigits && IsHexText(text) ? nullptr : "not 96 hexadecimal digits";
    }
    return "of no known form";
}

String Resolve(const Setting& setting, const Settings::Lookup& lookup)
{
    const char* given = lookup(setting.variable);
    if (given == nullptr || *given == '\0') {
        return String(setting.builtIn);
    }
    if (const char* refusal = Refusal(setting.form, given)) {
        DebugLog("Settings: %s is refused (%s); the built-in value is kept", setting.variable, refusal);
        return String(setting.builtIn);
    }
    return String(given);
}

} // namespace

Settings::Settings(const Lookup& lookup)
    : webServiceUrl_(Resolve(table[WebServiceUrl], lookup)), analyticsUrl_(Resolve(table[AnalyticsUrl], lookup)),
      overlayUrl_(Resolve(table[OverlayUrl], lookup)), clientKey_(Resolve(table[ClientKey], lookup)),
      gameId_(Resolve(table[GameId], lookup)), rsaModulus_(Resolve(table[RsaModulus], lookup)),
      rsaExponent_(Resolve(table[RsaExponent], lookup)), savedLoginKey_(Resolve(table[SavedLoginKey], lookup))
{
}

const Settings& Settings::Instance()
{
    static const Settings settings([](const char* variable) { return std::getenv(variable); });
    return settings;
}

} // namespace NexluminaBootStrapper
