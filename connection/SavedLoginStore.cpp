#include "connection/SavedLoginStore.h"

#include "base/DebugLog.h"
#include "base/StringList.h"
#include "base/TextConversion.h"
#include "connection/Settings.h"
#include "files/LocalFileManager.h"
#include "net/SecretTexts.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper {
namespace {

constexpr char16_t fileName[] = u"LoginInfo.txt";
constexpr char16_t formatTag[] = u"2";
constexpr char16_t separator[] = u"|";
constexpr uint32_t plainParts = 3;
// A fourth field that marks the two texts as escaped. The last field of a plain text without it is
// the flag, "1" or "0", so files written without escaping never carry the mark.
constexpr char16_t escapedMark[] = u"%";
constexpr uint32_t escapedParts = 4;
constexpr std::u16string_view escapedPercent = u"%25";
constexpr std::u16string_view escapedSeparator = u"%7C";

String FromUnits(const std::u16string& units)
{
    return String(static_cast<uint32_t>(units.size()), units.data());
}

// The plain form holds a text as it is unless it is empty (the reader drops empty parts) or holds
// the separator or the escape.
bool NeedsEscaping(const String& text)
{
    return text.IsEmpty() || text.View().find_first_of(u"|%") != std::u16string_view::npos;
}

String Escaped(const String& text)
{
    std::u16string escaped;
    for (const char16_t unit : text.View()) {
        if (unit == u'%') {
            escaped += escapedPercent;
        } else if (unit == u'|') {
            escaped += escapedSeparator;
        } else {
            escaped += unit;
        }
    }
    return FromUnits(escaped);
}

String Unescaped(const String& text)
{
    const std::u16string_view view = text.View();
    std::u16string plain;
    for (std::size_t at = 0; at < view.size(); ++at) {
        const std::u16string_view next = view.substr(at, 3);
        if (next == escapedPercent || next == escapedSeparator) {
            plain += next == escapedPercent ? u'%' : u'|';
            at += next.size() - 1;
        } else {
            plain += view[at];
        }
    }
    return FromUnits(plain);
}

} // namespace

SavedLoginStore::SavedLoginStore(const Settings& settings)
    : cryptography_(CreateCryptography(settings.GetRsaModulus(), settings.GetRsaExponent()))
{
    cryptography_->SetKeyFromHex(settings.GetSavedLoginKey());
    SetFolder(String());
}

SavedLoginStore& SavedLoginStore::Instance()
{
    static SavedLoginStore store(Settings::Instance());
    return store;
}

void SavedLoginStore::SetFolder(const String& folder)
{
    folder_ = folder;
    path_ = folder + fileName;
    // The password of another file is held once it is read from there.
    HoldPassword(String());
}

bool SavedLoginStore::Write(const String& first, const String& second, bool autoLogin)
{
    HoldPassword(second);
    // A login whose texts the plain form holds is written as it always was.
    const bool escape = NeedsEscaping(first) || NeedsEscaping(second);
    String plain = escape ? Escaped(first) + separator + Escaped(second) : first + separator + second;
    plain += String(separator) + (autoLogin ? u"1" : u"0");
    if (escape) {
        plain += String(separator) + escapedMark;
    }
    const String cipher = cryptography_->EncryptString(plain, Cryptography::AesMode);
    // No login at all is no better a file than the earlier one.
    if (cipher.IsEmpty()) {
        DebugLog("SavedLoginStore::Write: the login could not be encrypted; %s is left as it was",
                 WideToAnsi(path_.CStr()).Get());
        return false;
    }
    const String content = String(formatTag) + separator + cipher;
    if (!LocalFileManager::ReplaceFile(path_, content, Durability::ContentAndName, FileAccess::OwnerOnly)) {
        DebugLog("SavedLoginStore::Write: Unable to replace %s: %s", WideToAnsi(path_.CStr()).Get(),
                 std::strerror(errno));
        return false;
    }
    return true;
}

bool SavedLoginStore::Read(String& first, String& second, bool& autoLogin) const
{
    return ReadLogin(first, second, autoLogin) != Found::None;
}

SavedLoginStore::Found SavedLoginStore::ReadLogin(String& first, String& second, bool& autoLogin) const
{
    first = String();
    second = String();
    autoLogin = false;
    String content;
    const String prefix = String(formatTag) + separator;
    if (!LocalFileManager::ReadTextFile(content, path_) || !content.StartsWith(prefix)) {
        return Found::None;
    }
    const String cipher = content.Mid(prefix.Length(), content.Length());
    // An empty ciphertext is the empty text; the cipher would only complain about it.
    const String plain = cipher.IsEmpty() ? String() : cryptography_->DecryptString(cipher, Cryptography::AesMode);
    StringList parts;
    const bool escaped = plain.Split(parts, separator, false) == escapedParts && parts[3] == String(escapedMark);
    if (!escaped && plain.Split(parts, separator, true) != plainParts) {
        return Found::Unreadable;
    }
    first = escaped ? Unescaped(parts[0]) : parts[0];
    second = escaped ? Unescaped(parts[1]) : parts[1];
    autoLogin = parts[2] != String(u"0");
    HoldPassword(second);
    return Found::Login;
}

void SavedLoginStore::HoldPassword(const String& password) const
{
    SecretTexts secret;
    secret.Add(password);
    secret.HoldIn(password_);
}

void SetSavedLoginFolder(const String& folder)
{
    SavedLoginStore::Instance().SetFolder(folder);
}

} // namespace NexluminaBootStrapper
