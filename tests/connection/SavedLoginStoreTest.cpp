/*
 * Checks how SavedLoginStore keeps a login in LoginInfo.txt: the tag "2|" followed by the
 * hexadecimal ciphertext of "first|second|flag". The fixture points a store at a temporary folder;
 * tests write and read through it, or put in text made by Cipher under the same key and see how it
 * reads. Reading has three outcomes that run through the tests: false when there is no file of
 * this format, true with empty outputs when the content gives no login, and true with the login.
 * The rest deals with replacing the file, failed writes, what the debug output may show, and the
 * store shared by the process.
 */
#include "base/Cryptography.h"
#include "base/DebugLog.h"
#include "base/TextConversion.h"
#include "connection/SavedLoginStore.h"
#include "connection/Settings.h"
#include "platform/DebugOutputCapture.h"
#include "tests/support/Printers.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace NexluminaBootStrapper {
namespace {

namespace fs = std::filesystem;

// Has the 96 digits a saved login key needs. A malformed key would be refused and the built-in one
// kept, and the tests with two keys would then compare a key with itself.
constexpr char otherKey[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                            "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

// Answers for one variable and gives null for the others, which keeps their built-in values. The
// lambda copies the pointer and not the text, so the text must outlive its use.
Settings SettingsWithKey(const char* savedLoginKey)
{
    return Settings([=](const char* variable) -> const char* {
        return std::string(variable) == "NX_SAVED_LOGIN_KEY" ? savedLoginKey : nullptr;
    });
}

// A default Login, two empty texts and false, stands in these tests for a file that was found but
// held no usable login.
struct Login {
    std::string first;
    std::string second;
    bool autoLogin = false;

    bool operator==(const Login&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Login;
// without it a failed comparison would not show the texts.
void PrintTo(const Login& login, std::ostream* out)
{
    *out << "{\"" << login.first << "\", \"" << login.second << "\", " << login.autoLogin << "}";
}

// A missing file gives an empty text, the same as an empty file, so callers that care must check
// for existence themselves.
std::string FileText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the next line runs. An existing file is cut to the new text.
void PutFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class SavedLoginStoreTest : public ::testing::Test {
protected:
    SavedLoginStoreTest() { store_.SetFolder(Folder(folder_.Path())); }

    // Ends in a slash, so a further folder name can be appended directly, as the backslash test
    // does.
    static String Folder(const fs::path& path) { return String((path.string() + "/").c_str()); }
    fs::path File() const { return folder_.Path() / "LoginInfo.txt"; }

    // Reads through the store; nothing when it returns false.
    static std::optional<Login> ReadFrom(const SavedLoginStore& store)
    {
        // The outputs start with values that no failed read may leave behind: when Read returns
        // false they must have become two empty texts and false.
        String first(u"stale");
        String second(u"stale");
        bool autoLogin = true;
        if (!store.Read(first, second, autoLogin)) {
            EXPECT_EQ(Login({Narrow(first), Narrow(second), autoLogin}), Login()) << "the outputs are reset";
            return std::nullopt;
        }
        return Login{Narrow(first), Narrow(second), autoLogin};
    }
    // Gives nullopt for a false return and an empty Login for an unreadable file, and the
    // comparisons below rely on that difference.
    std::optional<Login> Read() const { return ReadFrom(store_); }
    void Write(const Login& login)
    {
        // Expects success, so tests of a failing write call store_.Write themselves.
        EXPECT_TRUE(store_.Write(String(login.first.c_str()), String(login.second.c_str()), login.autoLogin));
    }

    // The hexadecimal ciphertext of a plain text under the built-in key, as a file holds it.
    std::string Cipher(const std::string& plain) const
    {
        const std::unique_ptr<Cryptography> cryptography =
            CreateCryptography(settings_.GetRsaModulus(), settings_.GetRsaExponent());
        // The key has to be set before encrypting, and to the one store_ uses, or the result would
        // not match what the store writes and reads.
        cryptography->SetKeyFromHex(settings_.GetSavedLoginKey());
        return Narrow(cryptography->EncryptString(String(plain.c_str()), Cryptography::AesMode));
    }

    Testing::TemporaryFolder folder_{"nx-savedlogin"};
    // Answers null for whatever is asked, so the built-in values apply whatever the environment
    // holds. It must stay declared before store_, which is constructed from it.
    const Settings settings_{[](const char*) -> const char* { return nullptr; }};
    SavedLoginStore store_{settings_};
};

TEST_F(SavedLoginStoreTest, WhatIsWrittenReadsBackFromAFileOfTagAndLowerCaseHexadecimal)
{
    const Login cases[] = {
        {"a", "b", true},
        {"a", "b", false},
        {"player@example.com", "a much longer password than one block holds", true},
        {"Zoë", "名前 und Straße", false},
    };
    for (const Login& login : cases) {
        SCOPED_TRACE(login.first);
        Write(login);
        EXPECT_EQ(Read(), login);
        const std::string text = FileText(File());
        // Two characters of tag and separator and one block of 32 digits are the least a file can
        // hold; stopping here also keeps substr within the text.
        ASSERT_GE(text.size(), 34u);
        EXPECT_EQ(text.substr(0, 2), "2|");
        const std::string hex = text.substr(2);
        // An AES block is 16 bytes, which makes 32 hexadecimal digits.
        EXPECT_EQ(hex.size() % 32, 0u) << "whole AES blocks";
        EXPECT_TRUE(std::ranges::all_of(hex, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
    }
    Write({"a", "b", true});
    // The plain text is 5 bytes and is padded to 16, so the file has 2 + 32 = 34 characters.
    EXPECT_EQ(FileText(File()).size(), 34u) << "\"a|b|1\" is one block";
}

// Any two texts come back as they were written. A login the plain form holds as it is gives the
// very file it always gave, so earlier files and the files written now read alike.
TEST_F(SavedLoginStoreTest, AnyTextsRoundTripAndOrdinaryOnesAreWrittenAsBefore)
{
    // Each of these holds a separator, a percent sign or an empty text, which plain
    // "first|second|flag" cannot carry or which could be taken for an escape. Only the round trip
    // is checked here, not the form in the file.
    const Login escaped[] = {
        {"name", "pass|word", true},
        {"na|me", "pass", false},
        {"100%", "pa%7Css", true},
        {"%25", "%7C%7c", false},
        {"|", "%", true},
        {"||", "%%|%|", false},
        {"", "password", true},
        {"name", "", false},
        {"", "", true},
        {"Zoë|名前", "Straße%", true},
    };
    for (const Login& login : escaped) {
        SCOPED_TRACE(login.first + " " + login.second);
        Write(login);
        EXPECT_EQ(Read(), login);
    }

    const Login ordinary[] = {
        {"a", "b", true},
        {"player@example.com", "p4ss word! #&+=", false},
        {"Zoë", "名前 und Straße", true},
    };
    for (const Login& login : ordinary) {
        SCOPED_TRACE(login.first);
        Write(login);
        const std::string plain = login.first + "|" + login.second + (login.autoLogin ? "|1" : "|0");
        // Comparing whole files works because the same plain text under the same key gives the
        // same ciphertext; a random part in the encryption would break this check and the files'
        // sameness with it.
        EXPECT_EQ(FileText(File()), "2|" + Cipher(plain));
        EXPECT_EQ(Read(), login);
    }
}

TEST_F(SavedLoginStoreTest, EachContentReadsAsTheFormatAllows)
{
    // A content of nullopt means that no file is made. A read of nullopt means that Read returns
    // false, while an empty Login means true with nothing in it.
    struct Case {
        const char* what;
        std::optional<std::string> content;
        std::optional<Login> read;
    };
    // The plain text has 24 bytes and so fills two blocks, or 64 digits. A cut at 20 digits falls
    // inside the first block, and one at 32 leaves a whole first block, "first-name|secon",
    // without its end.
    const std::string valid = Cipher("first-name|second-text|1");
    std::string upper = valid;
    std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    const Login none;
    // Only a fourth part "%" marks the texts as escaped. In "a%7Cb|%25%7C%7c|0|%" the first text
    // becomes "a|b"; in the second %25 gives "%", %7C gives "|" and the lower-case %7c stays,
    // which makes "%|%7c". Without the mark "100%25" is taken literally, and "a|b%|1|0" is refused
    // because it has four parts and the last is not "%".
    const Case cases[] = {
        {"no file", std::nullopt, std::nullopt},
        {"an empty file", "", std::nullopt},
        {"the tag alone", "2", std::nullopt},
        {"another tag", "3|" + valid, std::nullopt},
        {"no separator", "2" + valid, std::nullopt},
        {"no ciphertext", "2|", none},
        {"the whole ciphertext", "2|" + valid, Login{"first-name", "second-text", true}},
        {"upper-case digits", "2|" + upper, Login{"first-name", "second-text", true}},
        {"cut inside a block", "2|" + valid.substr(0, 20), none},
        {"cut after the first block", "2|" + valid.substr(0, 32), none},
        {"no hexadecimal", "2|" + std::string(valid.size(), 'z'), none},
        {"flag 0", "2|" + Cipher("a|b|0"), Login{"a", "b", false}},
        {"flag other than 0", "2|" + Cipher("a|b|yes"), Login{"a", "b", true}},
        {"an empty first text", "2|" + Cipher("|b|1"), none},
        {"a text holding the separator", "2|" + Cipher("a|b|c|1"), none},
        {"an earlier file's escapes are its texts", "2|" + Cipher("100%25|pa%7Css|1"),
         Login{"100%25", "pa%7Css", true}},
        {"an earlier file's separator before a flag", "2|" + Cipher("a|b%|1|0"), none},
        {"escaped texts", "2|" + Cipher("a%7Cb|%25%7C%7c|0|%"), Login{"a|b", "%|%7c", false}},
        {"a lone escape is itself", "2|" + Cipher("50%|%2|1|%"), Login{"50%", "%2", true}},
        {"escaped, a part short", "2|" + Cipher("a||%"), none},
        {"escaped, a part over", "2|" + Cipher("a|b|c|1|%"), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's file, so that "no file" really finds none; removing a file
        // that is not there is no error.
        fs::remove(File());
        if (c.content) {
            PutFile(File(), *c.content);
        }
        EXPECT_EQ(Read(), c.read);
    }
}

TEST_F(SavedLoginStoreTest, AFileReadsOnlyUnderTheKeyItWasWrittenWith)
{
    // Both stores work on the same LoginInfo.txt and differ only in the key.
    SavedLoginStore otherStore(SettingsWithKey(otherKey));
    otherStore.SetFolder(Folder(folder_.Path()));

    Write({"name", "secret", true});
    EXPECT_EQ(ReadFrom(otherStore), Login()) << "a file, but nothing readable in it";
    String first;
    String second;
    bool autoLogin = false;
    // Read returns true for an unreadable file as for a good one; ReadLogin is the call that tells
    // them apart.
    EXPECT_EQ(otherStore.ReadLogin(first, second, autoLogin), SavedLoginStore::Found::Unreadable);
    EXPECT_EQ(store_.ReadLogin(first, second, autoLogin), SavedLoginStore::Found::Login);
    // This replaces the shared file, so now it is store_ that finds a file it cannot read.
    otherStore.Write(String(u"name"), String(u"secret"), false);
    EXPECT_EQ(ReadFrom(otherStore), (Login{"name", "secret", false}));
    EXPECT_EQ(Read(), Login());
}

TEST_F(SavedLoginStoreTest, TheFileIsTheOwnersAloneAndReplacedWholeNeverRewrittenInPlace)
{
    // With no mask in force, the mode checked below can only come from the store and not from the
    // process's settings.
    const mode_t previousMask = ::umask(0);
    PutFile(File(), "old");
    fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    // The link keeps the old file alive under a second name. Writing in place would show up in
    // "earlier", and while the old inode is in use its number cannot be given to the new file, so
    // comparing inode numbers is meaningful.
    fs::create_hard_link(File(), folder_.Path() / "earlier");
    struct stat before {};
    ASSERT_EQ(::stat(File().c_str(), &before), 0);

    Write({"name", "secret", true});
    ::umask(previousMask);

    struct stat after {};
    ASSERT_EQ(::stat(File().c_str(), &after), 0);
    // The mask drops the file type and keeps the permission and special bits, so setuid, setgid
    // and sticky must be clear too.
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over the old one";
    EXPECT_EQ(FileText(folder_.Path() / "earlier"), "old") << "the old file was not written to";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.Path())) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    // Sorting is by byte value, which puts the capital L before the small e.
    EXPECT_EQ(names, (std::vector<std::string>{"LoginInfo.txt", "earlier"})) << "nothing left beside it";
}

TEST_F(SavedLoginStoreTest, AWriteThatCannotReplaceTheFileLeavesWhatWasThereAndNoTemporaryFile)
{
    // A file cannot be renamed over a folder, whoever runs the test, and a folder with something
    // in it cannot simply be removed either.
    fs::create_directory(File());
    PutFile(File() / "inside", "kept");
    const Os::DebugOutputCapture debug;

    EXPECT_FALSE(store_.Write(String(u"name"), String(u"secret"), true));

    EXPECT_TRUE(fs::is_directory(File()));
    EXPECT_EQ(FileText(File() / "inside"), "kept");
    // The one entry is the folder itself, so a temporary file left behind would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), fs::directory_iterator()), 1);
    const std::vector<std::string> lines = debug.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // Finding the text at position 0 means that the line starts with it; what follows the last
    // colon is left open.
    EXPECT_EQ(lines[0].rfind("SavedLoginStore::Write: Unable to replace " + File().string() + ": ", 0), 0u)
        << lines[0];
}

// A text whose first unit is NUL has no plain form the cipher takes: the earlier file stays as it
// was, and where there was none, none is made.
TEST_F(SavedLoginStoreTest, ALoginThatCannotBeEncryptedLeavesTheEarlierFileAsItWas)
{
    const char16_t units[] = {u'\0', u'x'};
    // The length is given explicitly, since a text read up to its terminator would end at the
    // first unit and be empty.
    const String unencryptable(2, units);
    const Os::DebugOutputCapture debug;
    EXPECT_FALSE(store_.Write(unencryptable, String(u"secret"), true));
    EXPECT_FALSE(fs::exists(File()));

    Write({"name", "secret", true});
    const std::string earlier = FileText(File());
    EXPECT_FALSE(store_.Write(unencryptable, String(u"other"), false));
    EXPECT_EQ(FileText(File()), earlier);
    EXPECT_EQ(Read(), (Login{"name", "secret", true}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), fs::directory_iterator()), 1);
    const std::string line =
        "SavedLoginStore::Write: the login could not be encrypted; " + File().string() + " is left as it was";
    // One line comes from the write without an earlier file and one from the write over it; other
    // lines are not ruled out.
    EXPECT_EQ(std::ranges::count(debug.Lines(), line), 2) << debug.Text();
}

TEST_F(SavedLoginStoreTest, WritingCreatesTheMissingFoldersOfABackslashSeparatedFolder)
{
    // A backslash is an ordinary character in a POSIX file name, so the store has to treat it as a
    // separator to get two nested folders. Neither exists before the write.
    store_.SetFolder(Folder(folder_.Path()) + u"HolWarEvertide\\deeper\\");
    Write({"name", "secret", false});
    EXPECT_EQ(FileText(folder_.Path() / "HolWarEvertide" / "deeper" / "LoginInfo.txt").substr(0, 2), "2|");
    EXPECT_EQ(Read(), (Login{"name", "secret", false}));
}

TEST_F(SavedLoginStoreTest, NothingOfTheTextsTheirCiphertextOrTheKeyReachesTheDebugOutput)
{
    const Login login{"player-name-7f3a", "pa55word-c81e", true};
    const Os::DebugOutputCapture debug;
    Write(login);
    const std::string file = FileText(File());
    EXPECT_EQ(Read(), login);

    // From here on each failing path is taken once, since error lines are where a text could slip
    // out: a wrong key, a cut file, and a file that cannot be replaced.
    SavedLoginStore otherStore(SettingsWithKey(otherKey));
    otherStore.SetFolder(Folder(folder_.Path()));
    EXPECT_EQ(ReadFrom(otherStore), Login());
    // Dropping 7 digits leaves the last block incomplete.
    PutFile(File(), file.substr(0, file.size() - 7));
    EXPECT_EQ(Read(), Login());
    fs::remove(File());
    fs::create_directory(File());
    EXPECT_FALSE(store_.Write(String(login.first.c_str()), String(login.second.c_str()), login.autoLogin));

    const std::string output = debug.Text();
    // The first 32 digits after the tag are the first cipher block, enough to notice a line that
    // quotes the ciphertext from its start.
    for (const std::string& secret : {login.first, login.second, file.substr(2, 32), std::string(otherKey),
                                      Narrow(settings_.GetSavedLoginKey())}) {
        EXPECT_EQ(output.find(secret), std::string::npos) << secret;
    }
}

TEST(SavedLoginStore, WithoutAFolderTheFileLivesInTheWorkingFolder)
{
    const Testing::TemporaryFolder folder("nx-savedlogin-cwd");
    // The working folder belongs to the whole process, so it is put back right after the write,
    // and the check then uses the full path.
    const fs::path previous = fs::current_path();
    fs::current_path(folder.Path());
    SavedLoginStore store(Settings([](const char*) -> const char* { return nullptr; }));
    store.Write(String(u"name"), String(u"secret"), true);
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_regular_file(folder.Path() / "LoginInfo.txt"));
}

// A page, the browser or the launcher may quote the saved password in a line: the one last written
// or read in the store's folder is hidden in every line, until another takes its place.
TEST_F(SavedLoginStoreTest, ThePasswordWrittenOrReadLastIsHiddenInEveryLine)
{
    const Os::DebugOutputCapture log;
    Write({"player", "Hunter 2!", true});
    // The password is found without regard to case and in percent-encoded form, where the blank is
    // %20 and the exclamation mark %21. The player's name stays readable.
    DebugLog("%s", "player, hunter 2!, hunter%202%21");
    Write({"player", "second-pw", true});
    // Only one password is remembered: after the second write the first one appears again.
    DebugLog("Hunter 2!, second-pw");
    // Changing the folder forgets the password, and nothing is hidden until the read below, which
    // is enough to bring it back without a write.
    store_.SetFolder(String());
    DebugLog("second-pw");
    store_.SetFolder(Folder(folder_.Path()));
    ASSERT_EQ(Read(), Login({"player", "second-pw", true}));
    DebugLog("second-pw");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"player, ********, ********", "Hunter 2!, ********",
                                                     "second-pw", "********"}));
}

TEST(SavedLoginStore, TheProcessHasOneStoreWhoseFolderTheLauncherSets)
{
    const Testing::TemporaryFolder folder("nx-savedlogin-instance");
    SavedLoginStore& store = SavedLoginStore::Instance();
    EXPECT_EQ(&SavedLoginStore::Instance(), &store);
    // Sets the folder of the shared instance, as the write through store shows. The instance
    // outlives this test and keeps that folder.
    SetSavedLoginFolder(String((folder.Path().string() + "/").c_str()));
    store.Write(String(u"name"), String(u"secret"), false);
    String first;
    String second;
    // Starts as true, so the false checked below must come from the file.
    bool autoLogin = true;
    EXPECT_TRUE(store.Read(first, second, autoLogin));
    EXPECT_EQ(Narrow(first) + "|" + Narrow(second), "name|secret");
    EXPECT_FALSE(autoLogin);
    EXPECT_TRUE(fs::is_regular_file(folder.Path() / "LoginInfo.txt"));
}

} // namespace
} // namespace NexluminaBootStrapper
