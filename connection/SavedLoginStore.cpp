#include "connection/SavedLoginStore.h"

#include "base/DebugLog.h"
#include "base/StringList.h"
#include "base/TextConversion.h"
#include "connection/Settings.h"
#include "installer/LocalFileManager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace NexluminaBootStrapper {
namespace {

constexpr char16_t fileName[] = u"LoginInfo.txt";
constexpr char16_t formatTag[] = u"2";
constexpr char16_t separator[] = u"|";
constexpr uint32_t expectedParts = 3;

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Writes the bytes into a new file beside the path, readable and writable by the owner alone,
// and renames it over the path: a reader finds the old file or the whole new one, never a part.
// Errno tells why it failed.
bool ReplacePrivateFile(const std::string& path, std::string_view bytes)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0) {
        return true;
    }
    error = written ? errno : error;
    ::unlink(temporary.c_str());
    errno = error;
    return false;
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
}

void SavedLoginStore::Write(const String& first, const String& second, bool autoLogin)
{
    const String plain = first + separator + second + separator + (autoLogin ? u"1" : u"0");
    const String content = String(formatTag) + separator + cryptography_->EncryptString(plain, Cryptography::AesMode);
    if (!folder_.IsEmpty()) {
        LocalFileManager::RecursiveCreateDirectory(folder_);
    }
    const WideToAnsi bytes(content.CStr());
    if (!ReplacePrivateFile(ToSystemPath(path_), bytes.Get())) {
        DebugLog("SavedLoginStore::Write: Unable to replace %s: %s", WideToAnsi(path_.CStr()).Get(),
                 std::strerror(errno));
    }
}

bool SavedLoginStore::Read(String& first, String& second, bool& autoLogin) const
{
    first = String();
    second = String();
    autoLogin = false;
    String content;
    const String prefix = String(formatTag) + separator;
    if (!LocalFileManager::ReadTextFile(content, path_) || !content.StartsWith(prefix)) {
        return false;
    }
    const String cipher = content.Mid(prefix.Length(), content.Length());
    // An empty ciphertext is the empty text; the cipher would only complain about it.
    const String plain = cipher.IsEmpty() ? String() : cryptography_->DecryptString(cipher, Cryptography::AesMode);
    StringList parts;
    if (plain.Split(parts, separator, true) == expectedParts) {
        first = parts[0];
        second = parts[1];
        autoLogin = parts[2] != String(u"0");
    }
    return true;
}

void SetSavedLoginFolder(const String& folder)
{
    SavedLoginStore::Instance().SetFolder(folder);
}

} // namespace NexluminaBootStrapper
