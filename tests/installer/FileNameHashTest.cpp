#include "installer/FileNameHash.h"

#include "base/HashedMap.h"
#include "installer/RemoteFileSystemInfo.h"
#include "tests/installer/ScriptedInstallerHost.h"

#include <gtest/gtest.h>

#include <string>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

// Two processes' keys, as two runs of the launcher draw them.
const SipHashKey& FirstKey()
{
    static const SipHashKey key{0x0706050403020100, 0x0f0e0d0c0b0a0908};
    return key;
}

const SipHashKey& SecondKey()
{
    static const SipHashKey key{0x9e3779b97f4a7c15, 0xc2b2ae3d27d4eb4f};
    return key;
}

// Forty names as a table writes them and as another table, or the same under another server,
// writes them in other letter case: under any key each pair is one entry of the map, never two.
template <class Hasher>
void ExpectPairsAreOneEntry()
{
    HashedMap<int, Hasher> index;
    constexpr int pairs = 40;
    for (int n = 0; n < pairs; ++n) {
        index.Set(String(("Data/f" + std::to_string(n) + ".pak").c_str()), n);
    }
    for (int n = 0; n < pairs; ++n) {
        const String other(("data/F" + std::to_string(n) + ".PAK").c_str());
        const int* found = index.Find(other);
        ASSERT_NE(found, nullptr) << "pair " << n;
        EXPECT_EQ(*found, n);
        index.Set(other, -n);
    }
    EXPECT_EQ(index.Count(), pairs) << "a name in other case replaced its entry rather than adding one";
}

TEST(FileNameHash, NamesThatDifferOnlyInCaseAreOneEntryUnderEveryKey)
{
    EXPECT_NE(FileNameHash(FirstKey(), String(u"Data/f7.pak")), FileNameHash(SecondKey(), String(u"Data/f7.pak")))
        << "the keys are two";
    ExpectPairsAreOneEntry<FileNameHasherOf<&FirstKey>>();
    ExpectPairsAreOneEntry<FileNameHasherOf<&SecondKey>>();
    ExpectPairsAreOneEntry<FileNameHasher>();
}

// The file index of the installer: an item added under one spelling is found, and replaced, under
// another.
TEST(FileNameHash, TheFileIndexFindsANameInAnyLetterCase)
{
    ScriptedInstallerHost host;
    RemoteFileSystemInfo info(&host);
    DownloadItem item;
    item.FileName = String(u"Data\\Town.SKM");
    item.FileSize = 1;
    info.AddFile(item);
    item.FileName = String(u"DATA\\town.skm");
    item.FileSize = 2;
    info.AddFile(item);

    DownloadItem found;
    ASSERT_TRUE(info.FindFile(String(u"data\\TOWN.skm"), found));
    EXPECT_EQ(found.FileSize, 2) << "the later item replaced the earlier in the lookup";
    EXPECT_EQ(info.GetFileTable().Count(), 2u) << "the table keeps both";
}

} // namespace
