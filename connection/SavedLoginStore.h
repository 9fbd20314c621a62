#pragma once

#include "base/Cryptography.h"
#include "base/String.h"
#include "platform/HeldSecrets.h"

#include <memory>

namespace NexluminaBootStrapper {

class Settings;

// The sign-in texts the overlay page asks to remember, and its automatic sign-in choice, in
// "LoginInfo.txt": "2|" and the lower-case hexadecimal AES-256-CBC ciphertext of
// first + "|" + second + "|" + "1" or "0", under the saved-login key setting. When a text is empty
// or holds a "|" or a "%", both texts are written with "%" as "%25" and "|" as "%7C", and a field
// "%" follows the flag; every other login is written as it always was. A file is readable only
// under the key it was written with. The file is private to the user and replaced whole; nothing
// of its texts reaches the debug output, and the password last written or read in its folder is
// hidden in every line of output (Os::HeldSecret). Main thread only.
class SavedLoginStore {
public:
    // Its folder is the working folder until SetFolder.
    explicit SavedLoginStore(const Settings& settings);
    SavedLoginStore(const SavedLoginStore&) = delete;
    SavedLoginStore& operator=(const SavedLoginStore&) = delete;

    // The store of the process, made with the process's settings on first use.
    static SavedLoginStore& Instance();

    // What a file holds: none (missing, empty, not beginning with "2|"), a login that cannot be
    // made out (another key, damage, no ciphertext), or a login.
    enum class Found { None, Unreadable, Login };

    // The folder text, "\" or "/" separated, ending with its separator: no separator is added.
    void SetFolder(const String& folder);
    // Creates the missing folders; a failure leaves any earlier file as it was, also a login that
    // could not be encrypted. False when the login is not in the file now: it could not be
    // encrypted or the file could not be replaced (written whole beside it, synced and renamed
    // over it).
    bool Write(const String& first, const String& second, bool autoLogin);
    // False for a missing or empty file or one that does not begin with "2|". Otherwise true, with
    // the texts and the flag filled only when the plain text has exactly three non-empty parts or
    // is the escaped form (the flag is on unless the third part is "0"); else two empty texts and
    // false.
    bool Read(String& first, String& second, bool& autoLogin) const;
    // Read, telling a login that cannot be made out from one that can.
    Found ReadLogin(String& first, String& second, bool& autoLogin) const;

private:
    // The password, which whoever writes a line may quote: a page, the browser.
    void HoldPassword(const String& password) const;

    // Held for the output's sake; no part of what the store reads or writes.
    mutable Os::HeldSecret password_;
    std::unique_ptr<Cryptography> cryptography_;
    String folder_;
    String path_;
};

// SetFolder of the process's store.
void SetSavedLoginFolder(const String& folder);

} // namespace NexluminaBootStrapper
