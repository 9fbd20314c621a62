// libFuzzer target: the saved-login file's read and decrypt. An input whose first byte is even is
// the file as it is; an odd one is its plain text, which the target encrypts under the store's key
// into a file of the store's form, so that the reading of the texts is reached as well. A login that
// reads writes back as a file that reads as the same login.
#include "base/Cryptography.h"
#include "base/TextConversion.h"
#include "connection/SavedLoginStore.h"
#include "connection/Settings.h"
#include "platform/DebugOutput.h"
#include "tests/records/fuzz/FuzzCheck.h"
#include "tests/support/FuzzText.h"
#include "tests/support/SlowestFuzzInput.h"
#include "tests/support/TemporaryFolder.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

using namespace NexluminaBootStrapper;
using NexluminaBootStrapper::Testing::Check;

namespace {

const Settings& Defaults()
{
    static const Settings settings([](const char*) -> const char* { return nullptr; });
    return settings;
}

// A folder of its own for the store's file, ending with its separator; removed as the run ends.
const std::string& Folder()
{
    static const Testing::TemporaryFolder folder("savedlogin-fuzz");
    static const std::string text = folder.Path().string() + "/";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::SlowestFuzzInput timing(size);
    static const bool quiet = (Os::SetDebugOutputSink([](std::string_view) {}), true);
    static_cast<void>(quiet);
    static SavedLoginStore store(Defaults());
    static const std::unique_ptr<Cryptography> cipher = [] {
        auto made = CreateCryptography(Defaults().GetRsaModulus(), Defaults().GetRsaExponent());
        made->SetKeyFromHex(Defaults().GetSavedLoginKey());
        return made;
    }();
    store.SetFolder(String(Folder().c_str()));
    if (size == 0) {
        return 0;
    }
    // The file is encrypted, read and written again: an eighth of the usual length keeps the
    // slowest of them well within the time limit, and holds parts enough for a square cost to show.
    const Testing::FuzzText input(data + 1, size - 1, std::size_t(128) << 10);
    std::string file(input.View());
    if (data[0] % 2 == 1) {
        file = "2|" + std::string(WideToAnsi(cipher->EncryptString(String(file.c_str()), Cryptography::AesMode).CStr()).Get());
    }
    std::ofstream(Folder() + "LoginInfo.txt", std::ios::binary | std::ios::trunc) << file;

    String first;
    String second;
    bool autoLogin = false;
    const bool read = store.Read(first, second, autoLogin);
    Check(read || (first.IsEmpty() && second.IsEmpty() && !autoLogin), "an unread file gave a login");
    if (!read) {
        return 0;
    }
    store.Write(first, second, autoLogin);
    String firstAgain;
    String secondAgain;
    bool autoLoginAgain = false;
    Check(store.Read(firstAgain, secondAgain, autoLoginAgain), "a written login is not read");
    Check(firstAgain.View() == first.View() && secondAgain.View() == second.View() && autoLoginAgain == autoLogin,
          "a written login reads as another");
    return 0;
}
