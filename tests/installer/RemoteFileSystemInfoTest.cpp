/*
 * Drives a RemoteFileSystemInfo against a scripted host that records each request and answers only
 * when the test says so, so the order of requests and replies is part of what is checked. The
 * cases cover when the info becomes ready, what its tables hold after good, empty, null and failed
 * replies, and how a remote URL is put together from an item and the allowed versions. The last
 * case builds names with equal hashes and checks that filling the file table stays linear in their
 * count.
 */
#include "installer/RemoteFileSystemInfo.h"

#include "base/StringHash.h"
#include "tests/installer/PlatformDoubles.h"
#include "support/CostGrowth.h"
#include "support/Printers.h"
#include "tests/installer/ScriptedInstallerHost.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

GameVersionData Version(int32_t major, int32_t minor, const char16_t* storageUrl)
{
    GameVersionData version;
    version.Version.Major = major;
    version.Version.Minor = minor;
    version.StorageUrl = String(storageUrl);
    version.UpdateGuid = String(u"guid");
    return version;
}

// Keeps the order given and any duplicates, which the URL case relies on to tell the first match
// from a later one.
Array<GameVersionData> Versions(std::initializer_list<GameVersionData> versions)
{
    Array<GameVersionData> list;
    for (const GameVersionData& version : versions) {
        list.Add(version);
    }
    return list;
}

// Leaves the other fields at their defaults, so a case sets only what it is about, such as a
// remote name or a patch.
DownloadItem Item(const char16_t* name, const char16_t* versionPath)
{
    DownloadItem item;
    item.FileName = String(name);
    item.FileVersionPath = String(versionPath);
    return item;
}

TEST(RemoteFileSystemInfo, BootstrapperModeIsReadyWithThePlatformRecord)
{
    // The 5 is the bootstrapper version that the versions request must carry further down.
    ScriptedInstallerHost host(5);
    RemoteFileSystemInfo info(&host);
    info.Initialize();
    // Asserted, not expected, because the next two lines index the first call.
    ASSERT_EQ(host.Methods(), std::vector<std::string>{"GetPlatform"});
    EXPECT_EQ(host.Calls()[0].gameId, host.GetGameIdRef());
    EXPECT_EQ(host.Calls()[0].platform, String(u"Windows"));

    // A result that was no object, and a failure, change nothing.
    {
        // Lives only in this block, so the three lines counted below come from the null reply, the
        // repeated request and the failure. The middle line is counted but its text is not
        // compared.
        CapturedLog capture;
        host.SucceedPlatform(nullptr);
        info.Initialize();
        host.Fail("GetPlatform", String(u"down"));
        EXPECT_FALSE(info.IsReady());
        const std::vector<std::string> lines = capture.Lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "NX_GetLatestBootstrapperVersionSuccess");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(lines[2].rfind("NX_GetLatestBootstrapperVersionFailure: ", 0), 0u) << lines[2];
        EXPECT_NE(lines[2].find("down"), std::string::npos) << lines[2];
    }

    GamePlatform platform;
    platform.PlatformName = String(u"Windows");
    platform.BootstrapperCurrentVersion = 7;
    info.Initialize();
    host.SucceedPlatform(&platform);
    // The platform reply alone is enough for readiness; the versions flag is separate and still
    // unset.
    EXPECT_TRUE(info.IsReady());
    EXPECT_FALSE(info.HasAllowedVersions());
    EXPECT_EQ(info.GetGamePlatform()->PlatformName, String(u"Windows"));
    EXPECT_EQ(info.GetGamePlatform()->BootstrapperCurrentVersion, 7);

    info.RequestBootstrapperVersions();
    ASSERT_EQ(host.Calls().back().method, "GetAllowedGameVersionsForBootStrapper");
    EXPECT_EQ(host.Calls().back().bootStrapperVersion, 5);
    host.SucceedVersions("GetAllowedGameVersionsForBootStrapper", Versions({Version(1, 27, u"http://s/")}));
    EXPECT_TRUE(info.HasAllowedVersions());
    EXPECT_TRUE(info.IsReady());
    ASSERT_EQ(info.GetAllowedVersions().Count(), 1u);
    EXPECT_EQ(info.GetAllowedVersions()[0].Version.Minor, 27);

    // An empty list clears the flag and the table; Reset clears both flags and asks again.
    info.RequestBootstrapperVersions();
    host.SucceedVersions("GetAllowedGameVersionsForBootStrapper", Versions({}));
    EXPECT_FALSE(info.HasAllowedVersions());
    EXPECT_EQ(info.GetAllowedVersions().Count(), 0u);
    info.Reset();
    EXPECT_FALSE(info.IsReady());
    EXPECT_EQ(host.Calls().back().method, "GetPlatform");
}

// Without a platform reply, the second successful version reply since Initialize makes the info
// ready in bootstrapper mode; outside it the first does, even when empty.
TEST(RemoteFileSystemInfo, VersionRepliesMakeReadyByMode)
{
    // Zero still selects bootstrapper mode, as the request name shows; the -1 further down does
    // not.
    ScriptedInstallerHost bootstrapper(0);
    RemoteFileSystemInfo info(&bootstrapper);
    info.Initialize();
    info.RequestBootstrapperVersions();
    // Two requests are open at once, one for each reply below. The first reply carries a version
    // and still leaves the info not ready, so it is the number of replies that counts here.
    info.RequestBootstrapperVersions();
    bootstrapper.SucceedVersions("GetAllowedGameVersionsForBootStrapper", Versions({Version(1, 0, u"u/")}));
    EXPECT_FALSE(info.IsReady());
    bootstrapper.SucceedVersions("GetAllowedGameVersionsForBootStrapper", Versions({Version(1, 0, u"u/")}));
    EXPECT_TRUE(info.IsReady());

    ScriptedInstallerHost plain(-1);
    RemoteFileSystemInfo other(&plain);
    other.Initialize();
    other.RequestBootstrapperVersions();
    ASSERT_EQ(plain.Methods(), std::vector<std::string>{"GetAllowedGameVersions"});
    CapturedLog capture;
    plain.SucceedVersions("GetAllowedGameVersions", Versions({}));
    EXPECT_TRUE(other.IsReady());
    EXPECT_FALSE(other.HasAllowedVersions());
    // The logged text is the same in both modes, although the request made here was
    // GetAllowedGameVersions.
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"On_GetAllowedGameVersionsForBootStrapperSuccess"});
}

TEST(RemoteFileSystemInfo, FileTableKeepsEveryAddAndLooksUpTheLast)
{
    ScriptedInstallerHost host;
    RemoteFileSystemInfo info(&host);
    DownloadItem first = Item(u"Game\\Data.pak", u"1.0");
    first.FileSize = 1;
    DownloadItem second = first;
    second.FileSize = 2;
    info.AddFile(first);
    info.AddFile(second);
    EXPECT_EQ(info.GetFileTable().Count(), 2u);

    DownloadItem found;
    ASSERT_TRUE(info.FindFile(String(u"Game\\Data.pak"), found));
    // Size 2 is the later add: both entries stay in the table, but the lookup by name leads to the
    // last.
    EXPECT_EQ(found.FileSize, 2);
    // Filled in beforehand so that a failed lookup can be seen to leave the caller's item alone.
    DownloadItem untouched = Item(u"kept", u"9.9");
    EXPECT_FALSE(info.FindFile(String(u"other"), untouched));
    EXPECT_EQ(untouched.FileName, String(u"kept"));
}

TEST(RemoteFileSystemInfo, RemoteUrlComesFromTheFirstMatchingVersion)
{
    ScriptedInstallerHost host;
    RemoteFileSystemInfo info(&host);
    info.Initialize();
    info.RequestBootstrapperVersions();
    // Version 2.0 comes first so that taking the head of the list would fail, and the two 1.24
    // entries differ in URL so that taking the last match would fail too.
    host.SucceedVersions("GetAllowedGameVersionsForBootStrapper",
                         Versions({Version(2, 0, u"http://two/"), Version(1, 24, u"http://first/"),
                                   Version(1, 24, u"http://second/")}));

    DownloadItem plain = Item(u"Bin\\Game.exe", u"1.24");
    DownloadItem renamed = plain;
    renamed.RemoteFileName = String(u"steam/Game.exe");
    DownloadItem patched = renamed;
    patched.PatchInfos.Add(FilePatchInfo{10, String(u"p0"), String(u"aaaa")});
    patched.PatchInfos.Add(FilePatchInfo{20, String(u"p1"), String(u"bbbb")});
    patched.bUsePatch = true;
    patched.PatchIndex = 1;
    const struct Case {
        const char* name;
        DownloadItem item;
        const char16_t* url;
    } cases[] = {
        {"plain", plain, u"http://first/Bin\\Game.exe"},
        {"the server's name", renamed, u"http://first/steam/Game.exe"},
        {"a patch, under the file's own name", patched, u"http://first/Bin\\Game.exe.bbbb.PATCH"},
        {"another version", Item(u"a.txt", u"2.0"), u"http://two/a.txt"},
        {"no allowed version", Item(u"a.txt", u"3.1"), u"a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(info.GetRemoteURL(c.item), String(c.url));
    }
}

// Items of distinct names that all share one StringHash. A unit enters that hash as an xor of its
// bytes into the hash's low 16 bits before two steps that are the same for every input, so two
// units that follow a name of hash h and make h ^ (second << 16 | first) one value c leave every
// such name with the hash of two zero units after c.
std::vector<DownloadItem> ItemsOfCollidingNames(std::size_t count)
{
    constexpr uint32_t meeting = 0x5A17C0DE;
    // Skips units that could not stand in a proper name: zero, which ends a terminated string, and
    // surrogates, which are not valid alone.
    const auto awkward = [](char16_t unit) { return unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF); };
    std::vector<DownloadItem> items;
    // The counter runs on past skipped prefixes, and its digits end at the dot, so no two names
    // are equal.
    for (int i = 0; items.size() < count; ++i) {
        const String prefix(("Data\\file" + std::to_string(i) + ".").c_str());
        // For a prefix hash of 0x12345678 the tail is 0x482396A6, giving the units 0x96A6 and then
        // 0x4823; xored back into the hash, they yield the meeting value.
        const uint32_t tail = StringHash(prefix) ^ meeting;
        const char16_t units[] = {static_cast<char16_t>(tail & 0xFFFF), static_cast<char16_t>(tail >> 16)};
        if (awkward(units[0]) || awkward(units[1])) {
            continue;
        }
        DownloadItem item;
        // The length is passed because the two units have no terminator.
        item.FileName = prefix + String(2, units);
        items.push_back(item);
    }
    return items;
}

// A table's names are its server's choice: names made to share one StringHash cost its read time
// in their count, not in its square, and each is found.
TEST(RemoteFileSystemInfo, NamesThatCollideInStringHashCostTimeInTheirCount)
{
    constexpr std::size_t count = 256;
    const std::vector<DownloadItem> crafted = ItemsOfCollidingNames(16 * count);
    // Checks the premise first: if StringHash changed, the names would stop colliding and the cost
    // check would pass without proving anything.
    for (const DownloadItem& item : crafted) {
        ASSERT_EQ(StringHash(item.FileName), StringHash(crafted[0].FileName));
    }
    ScriptedInstallerHost host;
    // Each run fills a new info, so entries of an earlier run do not add to its cost.
    const auto read = [&host](const std::vector<DownloadItem>& items) {
        RemoteFileSystemInfo info(&host);
        for (const DownloadItem& item : items) {
            info.AddFile(item);
        }
    };
    EXPECT_LT(CostGrowth(ItemsOfCollidingNames, read, count), linearGrowthBound);

    RemoteFileSystemInfo info(&host);
    for (const DownloadItem& item : crafted) {
        info.AddFile(item);
    }
    // With 4096 names under one hash, only a comparison of the names themselves can return the
    // right item for each.
    for (const DownloadItem& item : crafted) {
        DownloadItem found;
        ASSERT_TRUE(info.FindFile(item.FileName, found));
        ASSERT_EQ(found.FileName, item.FileName);
    }
}

} // namespace
